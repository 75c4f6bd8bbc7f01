import type { ComponentChildren, JSX } from "preact";

// The building blocks every screen of the main window is made of.

export function Card({ children }: { children: ComponentChildren }) {
  return <section class="card">{children}</section>;
}

export function CardHeader(props: { title: string; description?: string; action?: ComponentChildren }) {
  return (
    <div class="card-header">
      <div>
        <h2>{props.title}</h2>
        {props.description && <p class="muted">{props.description}</p>}
      </div>
      {props.action}
    </div>
  );
}

export function SettingRow(props: { label: ComponentChildren; hint?: ComponentChildren; children?: ComponentChildren }) {
  return (
    <div class="setting-row">
      <div>
        <div class="label">{props.label}</div>
        {props.hint && <div class="hint muted">{props.hint}</div>}
      </div>
      {props.children}
    </div>
  );
}

type ButtonProps = JSX.IntrinsicElements["button"] & {
  variant?: "primary" | "secondary" | "ghost" | "danger";
  disabled?: boolean;
};

export function Button({ variant = "secondary", class: extra, ...rest }: ButtonProps) {
  return <button type="button" class={`button ${variant} ${extra ?? ""}`} {...rest} />;
}

export function Switch(props: { checked: boolean; onChange: (next: boolean) => void; label?: string }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={props.checked}
      aria-label={props.label}
      class={`switch ${props.checked ? "on" : ""}`}
      onClick={() => props.onChange(!props.checked)}
    >
      <span class="knob" />
    </button>
  );
}

export interface Option {
  value: string;
  label: string;
}

export function SegmentedControl(props: {
  options: Option[];
  value: string;
  onChange: (value: string) => void;
  disabled?: boolean;
}) {
  return (
    <div role="radiogroup" class={`segmented ${props.disabled ? "disabled" : ""}`} inert={props.disabled}>
      {props.options.map((option) => (
        <button
          type="button"
          role="radio"
          key={option.value}
          aria-checked={option.value === props.value}
          class={option.value === props.value ? "selected" : ""}
          onClick={() => props.onChange(option.value)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}

export function Select(props: { options: Option[]; value: string; onChange: (value: string) => void }) {
  return (
    <select class="select" value={props.value} onChange={(event) => props.onChange(event.currentTarget.value)}>
      {props.options.map((option) => (
        <option key={option.value} value={option.value}>
          {option.label}
        </option>
      ))}
    </select>
  );
}

export function TextInput(props: {
  value: string;
  onInput: (value: string) => void;
  onSubmit?: () => void;
  placeholder?: string;
}) {
  return (
    <input
      class="text-input"
      value={props.value}
      placeholder={props.placeholder}
      spellcheck={false}
      autocorrect="off"
      autocapitalize="off"
      onInput={(event) => props.onInput(event.currentTarget.value)}
      onKeyDown={(event) => {
        if (event.key === "Enter") props.onSubmit?.();
      }}
    />
  );
}

export function IconButton(props: {
  label: string;
  onClick: () => void;
  disabled?: boolean;
  children: ComponentChildren;
}) {
  return (
    <button
      type="button"
      class="icon-button"
      title={props.label}
      aria-label={props.label}
      disabled={props.disabled}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}

export function Tag(props: { tone?: "muted" | "accent" | "warn" | "bad"; children: ComponentChildren }) {
  return <span class={`tag tone-${props.tone ?? "muted"}`}>{props.children}</span>;
}

export type DotTone = "good" | "warn" | "bad" | "idle" | "live";

export function StatusDot({ tone }: { tone: DotTone }) {
  return (
    <span class={`status-dot tone-${tone}`} data-tone={tone}>
      {tone === "live" && <span class="ping" />}
    </span>
  );
}

export function EmptyState(props: { title: string; hint?: string }) {
  return (
    <div class="empty-state">
      <p>{props.title}</p>
      {props.hint && <p class="muted">{props.hint}</p>}
    </div>
  );
}

export function PageHeader(props: { title: string; subtitle?: string }) {
  return (
    <header class="page-header">
      <h1>{props.title}</h1>
      {props.subtitle && <p class="muted">{props.subtitle}</p>}
    </header>
  );
}

// Shown at the end of a card whose features need an account, while not signed in.
export function SignInNotice({ signedIn, text }: { signedIn: boolean; text: string }) {
  return signedIn ? null : <p class="sign-in-notice">{text}</p>;
}
