#!/usr/bin/env bash
# The browser of the sign-in tests, as a person uses one: opens the sign-in page at URL, clicks
# its button (posts its one form with the form's hidden fields), follows where the answer sends
# it and writes the page it ends on to OUTPUT.
#   click_sign_in.sh OUTPUT URL
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: click_sign_in.sh OUTPUT URL" >&2
  exit 2
fi
output=$1
url=$2

page=$(curl -sS --fail --max-time 60 "$url")

# The value of attribute $2 in the tag $1, with the character references the page writes undone.
attribute() {
  sed -n "s/.* $2=\"\([^\"]*\)\".*/\1/p" <<<"$1" |
    sed 's/&quot;/"/g; s/&lt;/</g; s/&gt;/>/g; s/&amp;/\&/g'
}

form=$(grep -o '<form[^>]*>' <<<"$page" | head -n 1 || true)
if [ -z "$form" ]; then
  echo "click_sign_in.sh: the page at $url has no form" >&2
  exit 1
fi
action=$(attribute "$form" action)
case "$action" in
  http://* | https://*) target=$action ;;
  /*) target=$(sed -E 's#^(https?://[^/]+).*#\1#' <<<"$url")$action ;;
  *) target=$url ;;
esac

fields=()
while IFS= read -r input; do
  fields+=(--data-urlencode "$(attribute "$input" name)=$(attribute "$input" value)")
done < <(grep -o '<input[^>]*type="hidden"[^>]*>' <<<"$page" || true)

curl -sS --max-time 60 --location -o "$output" "${fields[@]}" "$target"
