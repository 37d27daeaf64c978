// The focused window's application and title on the session bus, for
// ハルモナAIエージェント, and nothing else. The object lives on the shell's own
// connection (reached as org.gnome.Shell), so that only the shell can be
// the one answering. Shared by both forms of the extension (extension.js of
// GNOME 43-44 and 45 on); the build puts each form's imports around it.

const kPath = '/jp/corvexa/desktop/FocusedWindow';
const kInterface = `<node>
  <interface name="jp.corvexa.desktop.FocusedWindow">
    <method name="Get">
      <arg type="s" name="app_id" direction="out"/>
      <arg type="s" name="title" direction="out"/>
    </method>
    <signal name="Changed">
      <arg type="s" name="app_id"/>
      <arg type="s" name="title"/>
    </signal>
  </interface>
</node>`;

class FocusedWindowService {
    enable() {
        this._window = null;
        this._titleChanged = 0;
        this._last = null;
        this._object = Gio.DBusExportedObject.wrapJSObject(kInterface, this);
        this._object.export(Gio.DBus.session, kPath);
        this._focusChanged = global.display.connect('notify::focus-window', () => this._follow());
        this._follow();
    }

    disable() {
        global.display.disconnect(this._focusChanged);
        this._watch(null);
        this._object.unexport();
        this._object = null;
        this._last = null;
    }

    // The method of the bus interface: the application's desktop file id
    // ("" for a window no installed application claims) and the title.
    Get() {
        return this._describe();
    }

    _describe() {
        const window = this._window;
        if (!window)
            return ['', ''];
        const app = Shell.WindowTracker.get_default().get_window_app(window);
        // A window-backed application is the shell's stand-in for one
        // without a desktop file; its id ("window:N") names nothing.
        const appId = app && !app.is_window_backed() ? app.get_id() || '' : '';
        return [appId, window.get_title() || ''];
    }

    _follow() {
        this._watch(global.display.focus_window);
        this._announce();
    }

    _watch(window) {
        if (this._window && this._titleChanged)
            this._window.disconnect(this._titleChanged);
        this._titleChanged = 0;
        this._window = window || null;
        if (this._window)
            this._titleChanged = this._window.connect('notify::title', () => this._announce());
    }

    _announce() {
        const [appId, title] = this._describe();
        if (this._last && this._last[0] === appId && this._last[1] === title)
            return;
        this._last = [appId, title];
        this._object.emit_signal('Changed', new GLib.Variant('(ss)', [appId, title]));
    }
}
