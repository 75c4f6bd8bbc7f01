import { Fragment, type ComponentChildren } from "preact";

// Where a page shows a message that a screen reader should speak as it comes: an answer the user
// waits for, an error in a window that never takes the focus. WebKitGTK tells assistive
// technology only of an element added to a live region that was already there: it says nothing
// when the words of a live region change, nor when a region comes with its message or turns live
// as it does. So the region stays in the page while the message's place does (even while empty),
// and every message is an element of its own, made afresh for each message (messageKey), so that
// an answer repeated word for word is spoken again. The message must be an element (a paragraph,
// a row), not bare text. `live` is "polite" (said after what is being said) or "assertive" (said
// at once).
export function LiveRegion(props: {
  live: "polite" | "assertive";
  messageKey: string | number | null;
  class?: string;
  children?: ComponentChildren;
}) {
  return (
    <div class={props.class} aria-live={props.live} aria-atomic="true">
      {props.messageKey !== null && <Fragment key={props.messageKey}>{props.children}</Fragment>}
    </div>
  );
}
