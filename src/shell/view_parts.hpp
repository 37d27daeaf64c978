// How a platform builds one web view out of its parts: every part joins the
// same way, through `static BackendResult<std::unique_ptr<P>> P::attach(Context&)`,
// subscribes to the view while it joins and unsubscribes in its destructor.
// The composer owns the parts and ends them in reverse order, so a part may
// rely on every part joined before it for as long as it lives.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "shell/backend.hpp"

namespace shell {

/// What a part of a view is to its composer.
class ViewPart {
 public:
  ViewPart() = default;
  ViewPart(const ViewPart&) = delete;
  ViewPart& operator=(const ViewPart&) = delete;
  virtual ~ViewPart() = default;
};

/// The parts of one view, in the order they joined.
template <class Context>
class ViewParts {
 public:
  ViewParts() = default;
  ViewParts(const ViewParts&) = delete;
  ViewParts& operator=(const ViewParts&) = delete;
  ~ViewParts() { clear(); }

  /// Joins `P` to the view `context` describes. On failure nothing is kept
  /// of `P`; the parts joined before it stay, for the caller to clear.
  template <class P>
  BackendResult<P*> join(Context& context) {
    BackendResult<std::unique_ptr<P>> made = P::attach(context);
    if (!made) return base::Unexpected(std::move(made).error());
    P* part = made->get();
    if (part != nullptr) parts_.push_back(std::move(*made));
    return part;
  }

  /// Ends every part, the last joined first.
  void clear() {
    while (!parts_.empty()) parts_.pop_back();
  }

  bool empty() const { return parts_.empty(); }

 private:
  std::vector<std::unique_ptr<ViewPart>> parts_;
};

}  // namespace shell
