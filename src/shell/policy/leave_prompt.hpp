// Which navigation may go ahead without the page's "leave this page?"
// prompt (beforeunload).
//
// The user is asked once per departure. When a top-level navigation away
// from a page fails, the page already let it go (its prompt, if it showed
// one, was answered "leave"); the navigations the program itself then starts
// for that failure (its message page, the retries, the reload after the page
// stopped) are the same departure and go ahead without asking again. A
// navigation the user or the page starts always asks, and so does anything
// once a new document has committed.
#pragma once

namespace shell {

class LeavePrompt {
 public:
  /// A top-level navigation away from the committed document failed, or the
  /// content process behind it ended: the departure is agreed.
  void on_departure_failed() { agreed_ = true; }

  /// The program starts its own navigation for that failure.
  void on_program_navigation() { program_ = true; }

  /// A navigation the program did not start begins (a click, a typed key,
  /// the page's script): it asks.
  void on_other_navigation() { program_ = false; }

  /// A top-level document committed: what was agreed was for the document
  /// that is gone.
  void on_committed() { agreed_ = program_ = false; }

  /// The page asks to confirm leaving: true when the prompt is answered
  /// "leave" without showing it.
  bool may_skip() const { return agreed_ && program_; }

 private:
  bool agreed_ = false;
  bool program_ = false;
};

}  // namespace shell
