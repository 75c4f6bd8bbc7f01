import type { JSX } from "preact";

type IconProps = JSX.IntrinsicElements["svg"] & { size?: number };

function Icon({ size = 16, children, ...rest }: IconProps) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width={1.8}
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      {...rest}
    >
      {children}
    </svg>
  );
}

export function MicIcon(props: IconProps) {
  return <Icon {...props}><rect x="9" y="3" width="6" height="11" rx="3" /><path d="M5 11a7 7 0 0 0 14 0M12 18v3" /></Icon>;
}

export function HomeIcon(props: IconProps) {
  return <Icon {...props}><path d="M4 11l8-7 8 7" /><path d="M6 9.5V20h12V9.5" /><path d="M10 20v-5h4v5" /></Icon>;
}

export function HistoryIcon(props: IconProps) {
  return <Icon {...props}><path d="M3.5 12a8.5 8.5 0 1 0 2.5-6" /><path d="M3 4v4h4" /><path d="M12 8v4l3 2" /></Icon>;
}

export function BookIcon(props: IconProps) {
  return <Icon {...props}><path d="M4 5a2 2 0 0 1 2-2h13v16H6a2 2 0 0 0-2 2z" /><path d="M4 21V5M19 19v2H6" /></Icon>;
}

export function GearIcon(props: IconProps) {
  return <Icon {...props}><circle cx="12" cy="12" r="3" /><path d="M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1M5.3 18.7l2.1-2.1M16.6 7.4l2.1-2.1" /></Icon>;
}

export function CopyIcon(props: IconProps) {
  return <Icon {...props}><rect x="8" y="8" width="12" height="12" rx="2" /><path d="M16 8V6a2 2 0 0 0-2-2H6a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h2" /></Icon>;
}

export function TrashIcon(props: IconProps) {
  return <Icon {...props}><path d="M4 7h16M10 7V4h4v3" /><path d="M6 7l1 13h10l1-13" /><path d="M10 11v6M14 11v6" /></Icon>;
}

export function CheckIcon(props: IconProps) {
  return <Icon {...props}><path d="M5 12.5l4.5 4.5L19 7" /></Icon>;
}

export function CloseIcon(props: IconProps) {
  return <Icon {...props}><path d="M6 6l12 12M18 6L6 18" /></Icon>;
}

export function SearchIcon(props: IconProps) {
  return <Icon {...props}><circle cx="11" cy="11" r="6.5" /><path d="M16 16l4.5 4.5" /></Icon>;
}

export function SparklesIcon(props: IconProps) {
  return <Icon {...props}><path d="M10 3l1.8 4.7L16.5 9.5l-4.7 1.8L10 16l-1.8-4.7L3.5 9.5l4.7-1.8z" /><path d="M18 14l.9 2.1L21 17l-2.1.9L18 20l-.9-2.1L15 17l2.1-.9z" /></Icon>;
}

export function ChartIcon(props: IconProps) {
  return <Icon {...props}><path d="M4 20h16" /><path d="M7 16v-5M12 16V6M17 16v-8" /></Icon>;
}

export function MessageIcon(props: IconProps) {
  return <Icon {...props}><path d="M4 5h16v11H9l-5 4z" /><path d="M8 9h8M8 12.5h5" /></Icon>;
}

export function PlayIcon(props: IconProps) {
  return <Icon {...props}><path d="M7 4.5v15l12-7.5z" /></Icon>;
}

export function RetryIcon(props: IconProps) {
  return <Icon {...props}><path d="M20 12a8 8 0 1 1-2.4-5.7" /><path d="M20 4v5h-5" /></Icon>;
}

export function PlusIcon(props: IconProps) {
  return <Icon {...props}><path d="M12 5v14M5 12h14" /></Icon>;
}

export function PencilIcon(props: IconProps) {
  return <Icon {...props}><path d="M4 20l1-4L16 5l3 3L8 19z" /><path d="M14 7l3 3" /></Icon>;
}

export function TranslateIcon(props: IconProps) {
  return <Icon {...props}><path d="M4 5h9M8.5 3v2M6 5c.5 3 2.5 6 5.5 7.5M11 5c-.5 3.5-3 6.5-6.5 8" /><path d="M12 21l4.5-10 4.5 10M13.8 17.5h5.4" /></Icon>;
}

export function WandIcon(props: IconProps) {
  return <Icon {...props}><path d="M4 20L15 9" /><path d="M17 3v3M15.5 4.5h3M20 8v2M19 9h2M13 4v1.5M12.25 4.75h1.5" /><path d="M13.5 7.5l3 3" /></Icon>;
}

export function NoteIcon(props: IconProps) {
  return <Icon {...props}><path d="M6 3h9l4 4v14H6z" /><path d="M15 3v4h4" /></Icon>;
}
