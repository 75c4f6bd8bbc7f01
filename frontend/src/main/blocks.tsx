import type { ComponentChildren, JSX, TargetedKeyboardEvent } from "preact";
import { arrowTarget, isRightToLeft } from "../shared/arrowKeys";
import { translate } from "../shared/i18n";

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

// A wide row lets its control take a line of its own under the label when it does not fit beside
// it (a select whose choices are long names).
export function SettingRow(props: {
  label: ComponentChildren;
  hint?: ComponentChildren;
  children?: ComponentChildren;
  wide?: boolean;
}) {
  return (
    <div class={`setting-row ${props.wide ? "wide" : ""}`}>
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

export function Switch(props: {
  checked: boolean;
  onChange: (next: boolean) => void;
  label?: string;
  disabled?: boolean;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={props.checked}
      aria-label={props.label}
      disabled={props.disabled}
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

// The keys of a radio group as keyboard users know them: the arrow keys move the choice to the
// previous or next option (in the group's [role=radio] order) and wrap around, Left and Right as
// the options stand on screen (mirrored in a right-to-left group); Home and End go to the first and
// last. The focus goes with the choice; `choose` gets the chosen option's index.
export function onRadioGroupKey(event: TargetedKeyboardEvent<HTMLElement>, choose: (index: number) => void): void {
  const radios = [...event.currentTarget.querySelectorAll<HTMLElement>("[role=radio]")];
  const from = radios.findIndex((radio) => radio === document.activeElement);
  const next = arrowTarget(event.key, from, radios.length, isRightToLeft(event.currentTarget));
  if (next === null) return;
  event.preventDefault();
  radios[next].focus();
  choose(next);
}

// A radio group with one Tab stop (the chosen option, else the first) and the keys of
// onRadioGroupKey. A disabled group stays visible to assistive technology, its options
// unavailable. `dir` keeps a row that stands for places on the screen (left, center, right) in
// that order in every language.
export function SegmentedControl(props: {
  options: Option[];
  value: string;
  onChange: (value: string) => void;
  label: string;
  disabled?: boolean;
  dir?: "ltr";
}) {
  const chosen = props.options.findIndex((option) => option.value === props.value);
  const tabStop = chosen < 0 ? 0 : chosen;
  return (
    <div
      role="radiogroup"
      aria-label={props.label}
      aria-disabled={props.disabled || undefined}
      dir={props.dir}
      class={`segmented ${props.disabled ? "disabled" : ""}`}
      onKeyDown={(event) => onRadioGroupKey(event, (index) => props.onChange(props.options[index].value))}
    >
      {props.options.map((option, index) => (
        <button
          type="button"
          role="radio"
          key={option.value}
          aria-checked={index === chosen}
          tabIndex={index === tabStop ? 0 : -1}
          disabled={props.disabled}
          class={index === chosen ? "selected" : ""}
          onClick={() => props.onChange(option.value)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}

export function Select(props: { options: Option[]; value: string; onChange: (value: string) => void; label: string }) {
  return (
    <select
      class="select"
      aria-label={props.label}
      value={props.value}
      onChange={(event) => props.onChange(event.currentTarget.value)}
    >
      {props.options.map((option) => (
        <option key={option.value} value={option.value}>
          {option.label}
        </option>
      ))}
    </select>
  );
}

interface TextInputProps {
  value: string;
  onInput: (value: string) => void;
  onSubmit?: () => void;
  onCancel?: () => void;
  placeholder?: string;
  label?: string;
  id?: string;
}

// label names the field for assistive technology when no visible label is tied to it (id). Enter
// submits; Escape cancels where the field can be closed. Typed text takes its direction from its
// own words, so "C++" stays "C++" in a right-to-left page; an empty field shows its placeholder in
// the page's direction.
export function TextInput(props: TextInputProps) {
  return (
    <input
      class="text-input"
      id={props.id}
      dir={props.value === "" ? undefined : "auto"}
      aria-label={props.label}
      value={props.value}
      placeholder={props.placeholder}
      spellcheck={false}
      autocorrect="off"
      autocapitalize="off"
      onInput={(event) => props.onInput(event.currentTarget.value)}
      onKeyDown={(event) => {
        if (event.key === "Enter") props.onSubmit?.();
        if (event.key === "Escape") props.onCancel?.();
      }}
    />
  );
}

// A TextInput that asks for at least the width of its placeholder, so that a row wraps what
// follows it (its buttons) to the next line before it cuts the placeholder. It still shrinks when
// the whole row is narrower.
export function PlaceholderWideInput(props: TextInputProps & { placeholder: string }) {
  return (
    <span class="fits-placeholder">
      <TextInput {...props} />
      <span class="placeholder-width" aria-hidden="true">
        {props.placeholder}
      </span>
    </span>
  );
}

// label is the button's tooltip; name, when given, is what assistive technology calls it, the label
// with what it acts on (a row's "Delete" says which row: see actionOn). action names what the
// button does (data-action), for finding it again after its row changed. A busy button is shown
// and announced as unavailable but keeps the keyboard focus (a disabled one would drop it): its
// onClick must ignore presses while busy.
export function IconButton(props: {
  label: string;
  name?: string;
  onClick: () => void;
  busy?: boolean;
  disabled?: boolean;
  action?: string;
  children: ComponentChildren;
}) {
  return (
    <button
      type="button"
      class="icon-button"
      data-action={props.action}
      title={props.label}
      aria-label={props.name ?? props.label}
      aria-disabled={props.busy || undefined}
      disabled={props.disabled}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}

// The name of a control that stands once in each row of a list: its own words with the row's, so
// that a screen reader user hears which row's "Delete" it is.
export function actionOn(action: string, item: string): string {
  return translate("common.actionOn", { action, item });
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
