// English texts the shared module needs before the locale tables are wired into the pages.
const english: Record<string, string> = {
  "common.somethingWrong": "Something went wrong.",
};

export function translate(key: string): string {
  return english[key] ?? key;
}
