#include "text/context.hpp"

#include <algorithm>
#include <array>

#include "support/unicode_text.hpp"

namespace brisel::text {
namespace {

using enum AppCategory;

struct BrowserRow {
  std::string_view needle;
  std::string_view browser;
  // Short X11 classes that occur inside other words ("opera" in "cooperative") must equal the
  // whole id instead.
  bool whole_id = false;
};

// Matched in order as substrings of the lower-cased application id. The rows without a
// reverse-domain or ".exe" form are the WM_CLASS classes of the same browsers on X11.
constexpr std::array<BrowserRow, 29> browser_table{{
    {"com.apple.safari", "Safari"},
    {"com.google.chrome", "Chrome"},
    {"chrome.exe", "Chrome"},
    {"google-chrome", "Chrome"},
    {"company.thebrowser.dia", "Dia"},
    {"company.thebrowser", "Arc"},
    {"arc.exe", "Arc"},
    {"com.microsoft.edgemac", "Edge"},
    {"msedge.exe", "Edge"},
    {"microsoft-edge", "Edge"},
    {"org.mozilla.firefox", "Firefox"},
    {"firefox.exe", "Firefox"},
    {"firefox", "Firefox"},
    {"com.brave.browser", "Brave"},
    {"brave.exe", "Brave"},
    {"brave-browser", "Brave"},
    {"com.operasoftware", "Opera"},
    {"opera.exe", "Opera"},
    {"opera", "Opera", true},
    {"com.naver.whale", "Whale"},
    {"whale.exe", "Whale"},
    {"naver-whale", "Whale"},
    {"com.vivaldi", "Vivaldi"},
    {"vivaldi.exe", "Vivaldi"},
    {"vivaldi", "Vivaldi"},
    {"app.zen-browser", "Zen"},
    {"zen-browser", "Zen"},
    {"ai.perplexity.comet", "Comet"},
    {"chromium", "Chromium"},
}};

struct SiteRow {
  std::string_view keyword;
  std::string_view label;
  AppCategory category;
};

// Matched in order as substrings of the lower-cased window title of a browser.
constexpr std::array<SiteRow, 25> site_table{{
    {"gmail", "Gmail", email},
    {"outlook", "Outlook", email},
    {"네이버 메일", "Naver Mail", email},
    {"naver mail", "Naver Mail", email},
    {"daum 메일", "Daum Mail", email},
    {"proton mail", "Proton Mail", email},
    {"slack", "Slack", chat},
    {"discord", "Discord", chat},
    {"whatsapp", "WhatsApp", chat},
    {"messenger", "Messenger", chat},
    {"microsoft teams", "Microsoft Teams", chat},
    {"telegram", "Telegram", chat},
    {"instagram", "Instagram", chat},
    {"linkedin", "LinkedIn", chat},
    {"google docs", "Google Docs", document},
    {"google 문서", "Google Docs", document},
    {"notion", "Notion", document},
    {"confluence", "Confluence", document},
    {"github", "GitHub", code},
    {"gitlab", "GitLab", code},
    {"stack overflow", "Stack Overflow", code},
    {"chatgpt", "ChatGPT", other},
    {"claude", "Claude", other},
    {"gemini", "Gemini", other},
    {"perplexity", "Perplexity", other},
}};

// How an application row's needle is compared. `listed`: a needle ending in ".exe" equals the
// id, any other is a substring of the id or of the name. `whole_id`: the needle equals the id;
// used for X11 classes that occur inside other words or names ("element" in every
// "io.elementary.*" class, VS Code's class "Code"). `word`: the needle is a whole word of the
// id or of the name, between their ends and characters other than letters and digits; used
// for names that begin other applications' names ("Warp", "Warpinator").
enum class Match : std::uint8_t { listed, whole_id, word };

struct AppRow {
  std::string_view needle;
  std::string_view name;
  AppCategory category;
  Match match = Match::listed;
};

constexpr auto whole = Match::whole_id;
constexpr auto whole_word = Match::word;

// Matched in order. Rows after each group's first rows add the X11 WM_CLASS classes of the
// same applications where the earlier needles do not already match them; terminals and the
// editors with key bindings of their own are in the key table below.
constexpr std::array<AppRow, 77> app_table{{
    {"slack", "Slack", chat},
    {"discord", "Discord", chat},
    {"kakaotalk", "KakaoTalk", chat},
    {"com.apple.mobilesms", "Messages", chat},
    {"whatsapp", "WhatsApp", chat},
    {"telegram", "Telegram", chat},
    {"signal", "Signal", chat},
    {"naver.line", "LINE", chat},
    {"line.exe", "LINE", chat},
    {"teams", "Microsoft Teams", chat},
    {"messenger", "Messenger", chat},
    {"wechat", "WeChat", chat},
    {"xinwechat", "WeChat", chat},
    {"zoom", "Zoom", chat},
    {"jandi", "JANDI", chat},
    {"dooray", "Dooray", chat},
    {"element", "Element", chat, whole},
    {"com.apple.mail", "Mail", email},
    {"outlook", "Outlook", email},
    {"olk.exe", "Outlook", email},
    {"smartemail", "Spark", email},
    {"airmail", "Airmail", email},
    {"thunderbird", "Thunderbird", email},
    {"superhuman", "Superhuman", email},
    {"mimestream", "Mimestream", email},
    {"evolution", "Evolution", email},
    {"geary", "Geary", email},
    {"com.microsoft.vscode", "VS Code", code},
    {"code.exe", "VS Code", code},
    {"code", "VS Code", code, whole},
    {"code-oss", "VS Code", code, whole},
    {"vscodium", "VSCodium", code},
    {"com.todesktop.230313mzl4w4u92", "Cursor", code},
    {"cursor", "Cursor", code},
    {"windsurf", "Windsurf", code},
    {"com.apple.dt.xcode", "Xcode", code},
    {"com.apple.terminal", "Terminal", code},
    {"iterm", "iTerm", code},
    {"warp", "Warp", code, whole_word},
    {"ghostty", "Ghostty", code},
    {"dev.zed", "Zed", code},
    {"jetbrains", "JetBrains IDE", code},
    {"idea64", "IntelliJ IDEA", code},
    {"pycharm", "PyCharm", code},
    {"webstorm", "WebStorm", code},
    {"androidstudio", "Android Studio", code},
    {"studio64", "Android Studio", code},
    {"sublime", "Sublime Text", code},
    {"windowsterminal", "Windows Terminal", code},
    {"powershell", "PowerShell", code},
    {"cmd.exe", "Command Prompt", code},
    {"wezterm", "WezTerm", code},
    {"alacritty", "Alacritty", code},
    {"kitty", "kitty", code},
    {"com.apple.notes", "Notes", document},
    {"com.apple.iwork.pages", "Pages", document},
    {"com.microsoft.word", "Word", document},
    {"winword", "Word", document},
    {"notion", "Notion", document},
    {"obsidian", "Obsidian", document},
    {"bear", "Bear", document},
    {"evernote", "Evernote", document},
    {"onenote", "OneNote", document},
    {"textedit", "TextEdit", document},
    {"notepad", "Notepad", document},
    {"hancom", "Hancom Office", document},
    {"hwp", "Hangul", document},
    {"typora", "Typora", document},
    {"ulysses", "Ulysses", document},
    {"goodnotes", "GoodNotes", document},
    {"libreoffice-writer", "LibreOffice Writer", document},
    {"libreoffice-calc", "LibreOffice Calc", document},
    {"libreoffice-impress", "LibreOffice Impress", document},
    {"libreoffice", "LibreOffice", document},
    {"soffice", "LibreOffice", document},
    {"gedit", "gedit", document},
    {"gnome-text-editor", "Text Editor", document},
}};

using enum AppKeys;

struct KeyRow {
  std::string_view wm_class;  // lower case
  std::string_view name;
  AppKeys keys;
};

// The one list of terminals, and of the editors with key bindings of their own, by the class of
// WM_CLASS, lower-cased. A class is compared whole: "Warpinator" is no Warp terminal and
// "io.elementary.files" no terminal at all. Every row names an application of the code kind.
constexpr std::array<KeyRow, 56> key_table{{
    {"gnome-terminal", "GNOME Terminal", shifted},
    {"kgx", "Console", shifted},
    {"org.gnome.console", "Console", shifted},
    {"org.gnome.ptyxis", "Ptyxis", shifted},
    {"io.elementary.terminal", "Terminal", shifted},
    {"com.raggesilver.blackbox", "Black Box", shifted},
    {"konsole", "Konsole", shifted},
    {"org.kde.konsole", "Konsole", shifted},
    {"yakuake", "Yakuake", shifted},
    {"org.kde.yakuake", "Yakuake", shifted},
    {"xfce4-terminal", "Xfce Terminal", shifted},
    {"mate-terminal", "MATE Terminal", shifted},
    {"lxterminal", "LXTerminal", shifted},
    {"qterminal", "QTerminal", shifted},
    {"deepin-terminal", "Deepin Terminal", shifted},
    {"tilix", "Tilix", shifted},
    {"com.gexperts.tilix", "Tilix", shifted},
    {"terminator", "Terminator", shifted},
    {"terminology", "Terminology", shifted},
    {"guake", "Guake", shifted},
    {"tilda", "Tilda", shifted},
    {"sakura", "Sakura", shifted},
    {"roxterm", "ROXTerm", shifted},
    {"termite", "Termite", shifted},
    {"cool-retro-term", "cool-retro-term", shifted},
    {"kitty", "kitty", shifted},
    {"alacritty", "Alacritty", shifted},
    {"foot", "foot", shifted},
    {"footclient", "foot", shifted},
    {"org.wezfurlong.wezterm", "WezTerm", shifted},
    {"com.mitchellh.ghostty", "Ghostty", shifted},
    {"dev.warp.warp", "Warp", shifted},
    {"hyper", "Hyper", shifted},
    {"tabby", "Tabby", shifted},
    {"contour", "Contour", shifted},
    {"org.contourterminal.contour", "Contour", shifted},
    {"rio", "Rio", shifted},
    {"zutty", "Zutty", shifted},
    {"st", "st", shifted},
    {"st-256color", "st", shifted},
    {"xterm", "XTerm", shift_insert},
    {"uxterm", "XTerm", shift_insert},
    {"urxvt", "urxvt", shift_insert},
    {"rxvt", "rxvt", shift_insert},
    {"eterm", "Eterm", shift_insert},
    {"aterm", "aterm", shift_insert},
    {"mrxvt", "mrxvt", shift_insert},
    {"kterm", "kterm", shift_insert},
    {"mlterm", "mlterm", shift_insert},
    {"putty", "PuTTY", shift_insert},
    {"pterm", "pterm", shift_insert},
    {"termit", "Termit", insert_keys},
    {"emacs", "Emacs", emacs},
    {"gvim", "gVim", shift_insert},
    {"nvim-qt", "Neovim Qt", neovim},
    {"neovide", "Neovide", neovim},
}};

// A row left out of a table's count would be an empty needle, which matches everything.
static_assert(std::ranges::none_of(app_table,
                                   [](const AppRow& row) { return row.needle.empty(); }));
static_assert(std::ranges::none_of(browser_table,
                                   [](const BrowserRow& row) { return row.needle.empty(); }));
static_assert(std::ranges::none_of(key_table,
                                   [](const KeyRow& row) { return row.wm_class.empty(); }));

constexpr std::size_t max_name_chars = 60;
constexpr std::size_t max_title_bytes = 1024;

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

bool browser_matches(const BrowserRow& row, std::string_view id) {
  return row.whole_id ? id == row.needle : contains(id, row.needle);
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether `needle` occurs in `text` with no ASCII letter or digit right before or after it.
bool contains_word(std::string_view text, std::string_view needle) {
  for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) {
    const auto end = at + needle.size();
    const bool starts = at == 0 || !is_ascii_alnum(text[at - 1]);
    const bool ends = end == text.size() || !is_ascii_alnum(text[end]);
    if (starts && ends) {
      return true;
    }
  }
  return false;
}

bool row_matches(const AppRow& row, std::string_view id, std::string_view name) {
  if (row.match == Match::whole_id || row.needle.ends_with(".exe")) {
    return id == row.needle;
  }
  if (row.match == Match::word) {
    return contains_word(id, row.needle) || contains_word(name, row.needle);
  }
  return contains(id, row.needle) || contains(name, row.needle);
}

std::optional<AppContext> browser_context(std::string_view id,
                                          const std::optional<std::string>& title) {
  for (const auto& browser : browser_table) {
    if (!browser_matches(browser, id)) {
      continue;
    }
    const std::string lower_title = support::to_lower(title.value_or(""));
    for (const auto& site : site_table) {
      if (contains(lower_title, site.keyword)) {
        std::string name(site.label);
        name.append(" (").append(browser.browser).append(")");
        return AppContext{std::move(name), site.category};
      }
    }
    return AppContext{std::string(browser.browser), other};
  }
  return std::nullopt;
}

// Strips every trailing `suffix`.
std::string_view strip_suffixes(std::string_view text, std::string_view suffix) {
  while (text.ends_with(suffix)) {
    text.remove_suffix(suffix.size());
  }
  return text;
}

std::string fallback_name(const platform::FrontmostWindow& app) {
  const auto name = support::trim_white_space(app.name);
  if (!name.empty()) {
    return std::string(support::first_characters(name, max_name_chars));
  }
  auto id = strip_suffixes(support::trim_white_space(app.id), ".exe");
  id = strip_suffixes(id, ".EXE");
  const std::string upper = support::upper_first(id);
  return std::string(support::first_characters(upper, max_name_chars));
}

// The key-table row of the application's class; none for any other class.
const KeyRow* key_row(std::string_view lower_id) {
  const auto* const row = std::ranges::find(key_table, lower_id, &KeyRow::wm_class);
  return row != key_table.end() ? row : nullptr;
}

// The first application row naming the app; none for an unlisted application.
const AppRow* listed_row(const platform::FrontmostWindow& app, std::string_view lower_id) {
  const std::string name = support::to_lower(app.name);
  for (const auto& row : app_table) {
    if (row_matches(row, lower_id, name)) {
      return &row;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<AppContext> app_context_from(const platform::FrontmostWindow& app,
                                           const std::optional<std::string>& title) {
  const std::string id = support::to_lower(app.id);
  if (auto browser = browser_context(id, title)) {
    return browser;
  }
  if (const KeyRow* row = key_row(id)) {
    return AppContext{std::string(row->name), code};
  }
  if (const AppRow* row = listed_row(app, id)) {
    return AppContext{std::string(row->name), row->category};
  }
  std::string cleaned = fallback_name(app);
  if (cleaned.empty()) {
    return std::nullopt;
  }
  return AppContext{std::move(cleaned), other};
}

std::optional<AppContext> detect_app_context(platform::FrontmostApp& frontmost,
                                             bool accessibility_granted) {
  const auto app = frontmost.frontmost();
  if (!app) {
    return std::nullopt;
  }
  std::optional<std::string> title;
  if (accessibility_granted) {
    title = frontmost.window_title(*app);
    // Titles are read into a buffer of this size; one that does not fit counts as no title.
    if (title && title->size() >= max_title_bytes) {
      title.reset();
    }
  }
  return app_context_from(*app, title);
}

std::optional<AppContext> target_app_context_task(
    const TargetRequest& request, const std::function<std::optional<AppContext>()>& detect) {
  if (request.scratchpad_target) {
    return AppContext{"Scratchpad", document};
  }
  if (!request.detection_wanted) {
    return std::nullopt;
  }
  if (!request.handed_over) {
    return detect();
  }
  return *request.handed_over;
}

AppKeys app_keys(const platform::FrontmostWindow& app) {
  const KeyRow* row = key_row(support::to_lower(app.id));
  return row != nullptr ? row->keys : standard;
}

bool paste_reads_primary(AppKeys keys) {
  switch (keys) {
    case shift_insert:
      return true;
    case standard:
    case shifted:
    case insert_keys:
    case emacs:
    case neovim:
      return false;
  }
  return false;
}

}  // namespace brisel::text
