// A generated album as the page's probe shows it (`showAlbum`): the text of a
// project file with the given spreads on a 30 × 30 cm two-page album.

export function albumProject(spreads, settings = {}) {
  return JSON.stringify({
    version: 1,
    size: '30x30',
    bgColor: '#ffffff',
    currentIndex: 0,
    imagePaths: [],
    photoMeta: {},
    settings: { dpi: 300, trimMm: 0, safeMm: 0, borderPt: 0, borderColor: '#ffffff', gapPt: 0, layoutSource: 'all', ...settings },
    spreads,
  });
}
