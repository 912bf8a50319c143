// The application frame. The screens join it as their areas are built.
export function App() {
  return (
    <div className="app-root">
      <img src="/logo.png" alt="" className="app-logo" width={48} height={50} />
    </div>
  );
}
