// The page API of the ハルモナAIエージェント desktop client, for the hosted web
// application. Pages of the admitted origins find the object below on
// `window` when they run inside the desktop window; in a browser it is
// absent, so feature-test it:
//
//   const agent = window.__HARUMONA_INTERNALS__;
//   if (agent) { const idle = await agent.invoke("get_idle_time"); }
//
// Every call returns a Promise. It rejects with a string message when the
// call is refused: "Command <name> not allowed by ACL" for a page whose
// origin is not admitted (or for a shell command on a remote page), and
// "Command <name> not found" for an unknown name. The three activity
// commands never reject on their own account: a failed probe answers null
// texts, 0 seconds or an empty list.

/** One stored sample, taken every 30 seconds; the newest 1000 are kept. */
export interface ActivitySnapshot {
  /** Seconds since the Unix epoch (UTC). */
  timestamp: number;
  /** Whole seconds since the last keyboard or mouse input; 0 when unknown. */
  idle_seconds: number;
  /** Display name of the foreground application; null when unknown. */
  app_name: string | null;
}

/** The current foreground window. Texts are never empty: absent is null. */
export interface ActiveWindowInfo {
  app_name: string | null;
  title: string | null;
}

/** The activity commands and what they resolve with. They take no arguments. */
export interface HarumonaCommands {
  /** The stored samples, oldest first; [] during the first 30 seconds. */
  get_activity_snapshots: ActivitySnapshot[];
  get_active_window: ActiveWindowInfo;
  /** Whole seconds since the last input. */
  get_idle_time: number;
}

/** An event as delivered to a listener registered with "plugin:event|listen". */
export interface HarumonaEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export interface HarumonaInternals {
  invoke<K extends keyof HarumonaCommands>(cmd: K, args?: Record<string, never>): Promise<HarumonaCommands[K]>;
  /** Any other command name (the shell's own "plugin:..." commands are open to local pages only). */
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  /** Registers `fn` for native delivery; returns its id (for "plugin:event|listen"'s `handler`). */
  transformCallback<T = unknown>(fn: (data: T) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  /** Called by the native side; pages do not call it. */
  runCallback(id: number, data: unknown): void;
}

declare global {
  interface Window {
    /** Present only inside the desktop window; not enumerable, not writable. */
    readonly __HARUMONA_INTERNALS__?: HarumonaInternals;
  }
}
