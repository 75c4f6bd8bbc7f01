import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { LOOKS, commandCalls, ok, screenshot, waitForCall } from "./harness";
import { lastSavedSettings, mainWindowTests, openScreen, snapshot } from "./mainWindow";

const SNIPPETS = [
  { id: "s1", trigger: "my email", text: "me@example.test" },
  { id: "s2", trigger: "thanks reply", text: `Thanks a lot!\n${"x".repeat(300)}` },
];
const SETTINGS = {
  dictionary: ["kubernetes", "Parlwise", "Parlwise", "parlwise", "<b>bold</b>"],
  snippets: SNIPPETS,
  cleanup: "light",
  styles: { chat: "casual", email: "formal", document: "neutral", code: "neutral", other: "neutral" },
  appContext: true,
  autoLearn: true,
};

const windows = mainWindowTests();

async function screen(id: string, settings: Record<string, unknown> = {}, options: { dark?: boolean; height?: number } = {}) {
  const page = await windows.open({ get_snapshot: ok(snapshot({}, { ...SETTINGS, ...settings })) }, options);
  await page.locator(".sidebar").waitFor();
  await openScreen(page, id);
  return page;
}

const saved = async (p: Page, key: string) => (await lastSavedSettings(p))?.[key];

describe("dictionary, snippets and style screens", () => {
  it.each(LOOKS)("render ($name)", async ({ name, language, dark }) => {
    const p = await screen("dictionary", { uiLanguage: language }, { dark, height: 820 });
    await p.waitForFunction((code) => document.documentElement.lang === code, language);
    for (const id of ["dictionary", "snippets", "style"]) {
      await openScreen(p, id);
      await screenshot(p, `${id}-${name}`);
    }
  });

  it("adds new words only and removes exact copies", async () => {
    const p = await screen("dictionary");
    // Linux learns from corrections as a Mac does (see the Linux desktop's test in settings).
    expect(await p.getByRole("switch", { name: "Learn from my corrections" }).count()).toBe(1);
    expect(await p.locator(".word-chip").nth(4).textContent()).toBe("<b>bold</b>");
    const field = p.locator(".add-row input");
    await field.fill("   ");
    expect(await p.locator(".add-row .button").getAttribute("aria-disabled")).toBe("true");
    await p.locator(".add-row .button").click({ force: true });
    // A text field holds no line breaks; the unit tests cover them.
    await field.fill("Kubernetes, kubectl,Kubernetes");
    await field.press("Enter");
    await expect.poll(() => saved(p, "dictionary")).toEqual([...SETTINGS.dictionary, "kubectl"]);
    // The press on the unavailable Add saved nothing.
    expect(await commandCalls(p, "update_settings")).toHaveLength(1);
    expect(await field.inputValue()).toBe("");
    await p.locator("button[aria-label='Remove Parlwise']").first().click();
    await expect.poll(() => saved(p, "dictionary")).toEqual(["kubernetes", "parlwise", "<b>bold</b>", "kubectl"]);
  });

  it("creates, refuses a duplicate, edits and deletes snippets", async () => {
    const p = await screen("snippets");
    expect(await p.locator(".card-header h2").textContent()).toBe("2 snippets");
    expect(await p.locator("[data-snippet=s2] .snippet-text").textContent()).toBe(
      `Thanks a lot!\n${"x".repeat(226)}…`,
    );
    await p.locator(".button", { hasText: "New snippet" }).click();
    const editor = p.locator(".snippet-editor");
    await editor.locator("input").fill("  My \t Email ");
    await editor.locator("textarea").fill("   ");
    expect(await editor.locator(".button.primary").isDisabled()).toBe(true);
    await editor.locator("textarea").fill("other@example.test\n\n");
    await editor.locator(".button.primary").click();
    await p.locator(".card-error", { hasText: "You already have a snippet for “My Email”." }).waitFor();
    expect(await commandCalls(p, "update_settings")).toHaveLength(0);
    await editor.locator("input").fill("مرحبا 👋");
    await editor.locator(".button.primary").click();
    await expect.poll(async () => ((await saved(p, "snippets")) as unknown[])?.length).toBe(3);
    const added = ((await saved(p, "snippets")) as { id: string; trigger: string; text: string }[])[2];
    expect(added).toMatchObject({ trigger: "مرحبا 👋", text: "other@example.test" });
    expect(added.id).not.toBe("");
    expect(await p.locator(".card-error").count()).toBe(0);

    // Editing the first snippet may change its trigger's letter case.
    await p.locator("[data-snippet=s1] button[title=Edit]").click();
    await p.locator(".snippet-editor input").fill("My Email");
    await p.locator(".snippet-editor .button.primary").click();
    await expect.poll(async () => ((await saved(p, "snippets")) as { trigger: string }[])[0].trigger).toBe("My Email");

    await p.locator("[data-snippet=s2] button[title=Delete]").click();
    await expect
      .poll(async () => ((await saved(p, "snippets")) as { id: string }[]).map((snippet) => snippet.id))
      .toEqual(["s1", added.id]);
  });

  it("sets the clean-up level and the tone per category", async () => {
    const p = await screen("style", { cleanup: "off" });
    expect(await p.locator("[data-category] .segmented.disabled").count()).toBe(5);
    expect(await p.locator(".sample p").allTextContents()).toEqual([
      "“um so let's meet at 3, no wait, 4 and uh bring the the slides”",
      "“um so let's meet at 3, no wait, 4 and uh bring the the slides”",
    ]);
    expect(await p.locator(".undo-hint").count()).toBe(0);
    await p.locator("[data-setting=cleanup] button", { hasText: "High" }).click();
    await expect.poll(() => saved(p, "cleanup")).toBe("high");
    expect(await p.locator(".sample.typed p").textContent()).toBe("“Let's meet at 4 and bring the slides.”");
    await p.locator(".undo-hint").waitFor();
    await p.locator("[data-category=email] button", { hasText: "Casual" }).click();
    await expect.poll(() => saved(p, "styles")).toEqual({ ...SETTINGS.styles, email: "casual" });
    await p.locator("[data-setting=appContext] .switch").click();
    await expect.poll(() => saved(p, "appContext")).toBe(false);
    expect((await saved(p, "styles")) as object).toEqual({ ...SETTINGS.styles, email: "casual" });
    await waitForCall(p, "update_settings", 3);
  });
});
