import { loadAllLocales } from "./src/shared/locales";

// Unit tests read every table synchronously, as a page does once it has loaded one.
await loadAllLocales();
