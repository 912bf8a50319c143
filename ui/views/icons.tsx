// The interface's line icons: drawn on a 24-unit square, shown at 18 × 18 px,
// stroked in the current text colour. Decorative, so hidden from assistive
// technology; a caller may override any attribute (size, stroke, class).
import type { ReactNode, SVGProps } from 'react';

export type IconProps = SVGProps<SVGSVGElement>;

function make(name: string, body: ReactNode) {
  const Icon = (props: IconProps) => (
    <svg
      width={18}
      height={18}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.8}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      className="ico"
      {...props}
    >
      {body}
    </svg>
  );
  Icon.displayName = name;
  return Icon;
}

export const IconPanelLeft = make(
  'IconPanelLeft',
  <>
    <rect x="3" y="4" width="18" height="16" rx="2" />
    <path d="M9 4v16" />
  </>,
);
export const IconPanelRight = make(
  'IconPanelRight',
  <>
    <rect x="3" y="4" width="18" height="16" rx="2" />
    <path d="M15 4v16" />
  </>,
);
export const IconDownload = make('IconDownload', <path d="M12 4v11m-5-5 5 5 5-5M5 20h14" />);
export const IconBookOpen = make(
  'IconBookOpen',
  <path d="M3 5.5C5.5 4.5 8.5 4.5 12 6.5c3.5-2 6.5-2 9-1V19c-2.5-1-5.5-1-9 1-3.5-2-6.5-2-9-1ZM12 6.5V20" />,
);
export const IconGear = make(
  'IconGear',
  <>
    <circle cx="12" cy="12" r="3" />
    <path d="M12 2.8v2.4M12 18.8v2.4M2.8 12h2.4M18.8 12h2.4M5.5 5.5l1.7 1.7M16.8 16.8l1.7 1.7M5.5 18.5l1.7-1.7M16.8 7.2l1.7-1.7" />
    <circle cx="12" cy="12" r="6.8" />
  </>,
);
export const IconImagePlus = make(
  'IconImagePlus',
  <>
    <path d="M13 4H5a2 2 0 0 0-2 2v12a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-7" />
    <path d="m3 16 4.5-4.5 4 4 2.5-2.5L19 18" />
    <path d="M18 3v6M15 6h6" />
  </>,
);
export const IconSearch = make(
  'IconSearch',
  <>
    <circle cx="10.5" cy="10.5" r="6.5" />
    <path d="m15.5 15.5 5 5" />
  </>,
);
export const IconFolder = make(
  'IconFolder',
  <path d="M3 7a2 2 0 0 1 2-2h4l2 2.5h8a2 2 0 0 1 2 2V18a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2Z" />,
);
export const IconPlus = make('IconPlus', <path d="M12 5v14M5 12h14" />);
export const IconTrash = make(
  'IconTrash',
  <path d="M4 7h16M9 7V4.5h6V7M6.5 7l1 13h9l1-13M10 11v5.5M14 11v5.5" />,
);
export const IconAlignLeft = make(
  'IconAlignLeft',
  <>
    <path d="M4 3v18" />
    <rect x="7" y="6" width="12" height="4" rx="1" />
    <rect x="7" y="14" width="7" height="4" rx="1" />
  </>,
);
export const IconAlignCenter = make(
  'IconAlignCenter',
  <>
    <path d="M12 3v18" />
    <rect x="5" y="6" width="14" height="4" rx="1" />
    <rect x="8" y="14" width="8" height="4" rx="1" />
  </>,
);
export const IconAlignRight = make(
  'IconAlignRight',
  <>
    <path d="M20 3v18" />
    <rect x="5" y="6" width="12" height="4" rx="1" />
    <rect x="10" y="14" width="7" height="4" rx="1" />
  </>,
);
export const IconAlignTop = make(
  'IconAlignTop',
  <>
    <path d="M3 4h18" />
    <rect x="6" y="7" width="4" height="12" rx="1" />
    <rect x="14" y="7" width="4" height="7" rx="1" />
  </>,
);
export const IconAlignMiddle = make(
  'IconAlignMiddle',
  <>
    <path d="M3 12h18" />
    <rect x="6" y="5" width="4" height="14" rx="1" />
    <rect x="14" y="8" width="4" height="8" rx="1" />
  </>,
);
export const IconAlignBottom = make(
  'IconAlignBottom',
  <>
    <path d="M3 20h18" />
    <rect x="6" y="5" width="4" height="12" rx="1" />
    <rect x="14" y="10" width="4" height="7" rx="1" />
  </>,
);
export const IconDistributeH = make(
  'IconDistributeH',
  <>
    <path d="M3 3v18M21 3v18" />
    <rect x="9" y="7" width="6" height="10" rx="1" />
  </>,
);
export const IconDistributeV = make(
  'IconDistributeV',
  <>
    <path d="M3 3h18M3 21h18" />
    <rect x="7" y="9" width="10" height="6" rx="1" />
  </>,
);
export const IconGrid = make(
  'IconGrid',
  <>
    <rect x="4" y="4" width="6.5" height="6.5" rx="1" />
    <rect x="13.5" y="4" width="6.5" height="6.5" rx="1" />
    <rect x="4" y="13.5" width="6.5" height="6.5" rx="1" />
    <rect x="13.5" y="13.5" width="6.5" height="6.5" rx="1" />
  </>,
);
export const IconExpand = make('IconExpand', <path d="M4 9V4h5M20 9V4h-5M4 15v5h5M20 15v5h-5" />);
export const IconPlay = make('IconPlay', <path d="M7 4.5v15l12-7.5Z" />);
export const IconClose = make('IconClose', <path d="M6 6l12 12M18 6 6 18" />);
export const IconCheck = make('IconCheck', <path d="m5 12.5 4.5 4.5L19 7.5" />);
export const IconUndo = make('IconUndo', <path d="M9 14 4 9l5-5M4 9h10a6 6 0 0 1 0 12h-3" />);
export const IconRedo = make('IconRedo', <path d="m15 14 5-5-5-5M20 9H10a6 6 0 0 0 0 12h3" />);
export const IconHome = make('IconHome', <path d="M4 11 12 4l8 7M6 9.5V20h12V9.5M10 20v-5h4v5" />);
export const IconLayers = make('IconLayers', <path d="m12 4 9 5-9 5-9-5Zm-9 9.5 9 5 9-5" />);
export const IconLock = make(
  'IconLock',
  <>
    <rect x="5" y="10.5" width="14" height="10" rx="2" />
    <path d="M8 10.5V7.5a4 4 0 0 1 8 0v3" />
  </>,
);
export const IconUnlock = make(
  'IconUnlock',
  <>
    <rect x="5" y="10.5" width="14" height="10" rx="2" />
    <path d="M8 10.5V7.5a4 4 0 0 1 7.7-1.5" />
  </>,
);
export const IconEye = make(
  'IconEye',
  <>
    <path d="M2.5 12S6 5.5 12 5.5 21.5 12 21.5 12 18 18.5 12 18.5 2.5 12 2.5 12Z" />
    <circle cx="12" cy="12" r="3" />
  </>,
);

export const ICONS = {
  IconPanelLeft,
  IconPanelRight,
  IconDownload,
  IconBookOpen,
  IconGear,
  IconImagePlus,
  IconSearch,
  IconFolder,
  IconPlus,
  IconTrash,
  IconAlignLeft,
  IconAlignCenter,
  IconAlignRight,
  IconAlignTop,
  IconAlignMiddle,
  IconAlignBottom,
  IconDistributeH,
  IconDistributeV,
  IconGrid,
  IconExpand,
  IconPlay,
  IconClose,
  IconCheck,
  IconUndo,
  IconRedo,
  IconHome,
  IconLayers,
  IconLock,
  IconUnlock,
  IconEye,
} as const;
