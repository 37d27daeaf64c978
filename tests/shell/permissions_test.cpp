// Who may ask the user for a permission, what the prompt says, and the
// answers file: kept answers come back, and a damaged file grants nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/access.hpp"
#include "shell/policy/permissions.hpp"
#include "test_app.hpp"

namespace shell {
namespace {

using K = PermissionKind;
using A = PermissionAnswer;
using V = PermissionVerdict;

// The only origin admits_service admits; every rule case below is judged against it.
constexpr std::string_view kService = "https://agent.example";

// The parse result is dereferenced without a check, so callers must pass text that parses as an
// origin.
url::Origin origin(std::string_view text) { return *parse_reported_origin(text); }

// Admission is exact same-origin equality, so scheme, host and port must all match the service.
bool admits_service(const url::Origin& o) { return o.same_origin(origin(kService)); }

// Sets each answer under one origin, the service by default; a later pair for the same kind
// replaces the earlier one, as set does.
PermissionStore store_with(std::vector<std::pair<K, A>> answers, std::string_view at = kService) {
  PermissionStore s;
  for (auto [k, a] : answers) s.set(origin(at), k, a);
  return s;
}

// decide_permission gets the kinds, the asking frame's origin and the top document's origin, plus
// the admission check and the kept answers. Both origins must be the same admitted origin, or it
// refuses. Then any kept Block refuses, kept Allows for every kind grant, and anything else
// prompts; e.g. microphone allowed and camera unanswered still prompts.
TEST(PermissionRule, OnlyTheTopDocumentOfAnAdmittedOriginIsAskedAbout) {
  struct Case {
    const char* name;
    std::vector<K> kinds;
    std::string asking;
    std::string top;
    PermissionStore store;
    V verdict;
  };
  const std::vector<Case> cases = {
      {"nothing kept: prompt", {K::kMicrophone}, "https://agent.example", "https://agent.example", {}, V::kPrompt},
      {"the engine's trailing slash is the same origin", {K::kNotifications}, "https://agent.example/",
       "https://agent.example", {}, V::kPrompt},
      {"kept Allow: granted without a prompt", {K::kMicrophone}, "https://agent.example", "https://agent.example",
       store_with({{K::kMicrophone, A::kAllow}}), V::kGrant},
      {"kept Block: refused without a prompt", {K::kGeolocation}, "https://agent.example", "https://agent.example",
       store_with({{K::kGeolocation, A::kBlock}}), V::kRefuse},
      {"an answer for another kind does not count", {K::kCamera}, "https://agent.example", "https://agent.example",
       store_with({{K::kMicrophone, A::kAllow}}), V::kPrompt},
      {"an answer kept for another origin does not count", {K::kMicrophone}, "https://agent.example",
       "https://agent.example", store_with({{K::kMicrophone, A::kAllow}}, "https://agent.example:8443"), V::kPrompt},
      {"microphone and camera together, one open: prompt", {K::kMicrophone, K::kCamera}, "https://agent.example",
       "https://agent.example", store_with({{K::kMicrophone, A::kAllow}}), V::kPrompt},
      {"microphone and camera together, one blocked: refused", {K::kMicrophone, K::kCamera},
       "https://agent.example", "https://agent.example", store_with({{K::kCamera, A::kBlock}}), V::kRefuse},
      {"both allowed: granted", {K::kMicrophone, K::kCamera}, "https://agent.example", "https://agent.example",
       store_with({{K::kMicrophone, A::kAllow}, {K::kCamera, A::kAllow}}), V::kGrant},
      {"a frame of another origin: refused, even with an Allow kept for the top", {K::kMicrophone},
       "https://ads.example", "https://agent.example", store_with({{K::kMicrophone, A::kAllow}}), V::kRefuse},
      {"a page of an origin not admitted: refused", {K::kClipboardRead}, "https://elsewhere.example",
       "https://elsewhere.example", {}, V::kRefuse},
      {"the same host over http is another origin", {K::kMicrophone}, "http://agent.example",
       "http://agent.example", {}, V::kRefuse},
      {"an opaque frame: refused", {K::kMicrophone}, "null", "https://agent.example", {}, V::kRefuse},
      {"an opaque top: refused", {K::kMicrophone}, "null", "null", {}, V::kRefuse},
      {"no origin reported: refused", {K::kMicrophone}, "", "", {}, V::kRefuse},
      {"not shaped like an origin: refused", {K::kMicrophone}, "https://agent.example/chat?x",
       "https://agent.example/chat?x", {}, V::kRefuse},
      {"userinfo dressed as the service: refused", {K::kMicrophone}, "https://agent.example@evil.example",
       "https://agent.example@evil.example", {}, V::kRefuse},
      {"asks for nothing: refused", {}, "https://agent.example", "https://agent.example", {}, V::kRefuse},
  };
  // Every case is also run through decide_engine_permission when nothing is kept and kinds is
  // non-empty, so kinds only the engine knows follow the same origin checks.
  for (const auto& c : cases) {
    EXPECT_EQ(decide_permission({c.kinds, c.asking, c.top}, admits_service, c.store), c.verdict) << c.name;
    // A kind the engine alone knows follows the same origins: left to the
    // engine's prompt where one of the five would be asked about, never
    // granted by the program.
    if (c.store.size() == 0 && !c.kinds.empty()) {
      // With an empty store the expected verdict is only ever kPrompt or kRefuse, so the engine
      // rule is never checked for a grant.
      EXPECT_EQ(decide_engine_permission(c.asking, c.top, admits_service), c.verdict) << "engine's kind: " << c.name;
    }
  }
  // Without an admission check nothing is admitted.
  EXPECT_EQ(decide_permission({{K::kMicrophone}, std::string(kService), std::string(kService)}, nullptr, {}),
            V::kRefuse);
  // A null admission check refuses under both rules, even for the service asking for itself.
  EXPECT_EQ(decide_engine_permission(kService, kService, nullptr), V::kRefuse);
}

// The steps run in order through one GestureHolder at the given millisecond times: 'i' records
// input in a frame, 'm' a message to a frame, and 'r' asks which origin a request is decided
// under.
TEST(GestureHolder, AFrameOfAnotherOriginPassedTheGestureAsksAsItself) {
  constexpr std::string_view top = "https://app.example";
  constexpr std::string_view ads = "https://ads.example";
  struct Step {
    const char* what;
    char event;  // 'i' input in `origin`'s frame, 'm' a message to `origin`'s frame, 'r' a request
    std::string_view origin;
    int at_ms;
    bool input_frame;          // for 'r': the kind needs the input's frame (a clipboard read)
    std::string_view decided;  // for 'r': the origin it is decided under
  };
  // A click can be passed on by a message within the window: the click at 100 reaches the ad frame
  // at 200, but a request at 5101 is the top's again, and a message 5001 ms after the click at
  // 7000 passes nothing.
  const Step steps[] = {
      {"before any input, a request is the top's", 'r', "", 0, false, top},
      {"and a clipboard read no frame's", 'r', "", 0, true, "null"},
      {"a message before any input passes nothing", 'm', ads, 10, false, ""},
      {"so still the top's", 'r', "", 20, true, "null"},
      {"the user clicks the top document", 'i', top, 100, false, ""},
      {"a clipboard read then is the top's", 'r', "", 150, true, top},
      {"the top forwards the click to the ad frame", 'm', ads, 200, false, ""},
      {"the frame's clipboard read is the frame's", 'r', "", 250, true, ads},
      {"and so is any other kind", 'r', "", 260, false, ads},
      {"until the gesture can no longer travel", 'r', "", 100 + 5001, false, top},
      {"the user clicks the ad frame itself", 'i', ads, 6000, false, ""},
      {"a message to the frame the user used passes nothing new", 'm', ads, 6100, false, ""},
      {"its clipboard read is its own", 'r', "", 6200, true, ads},
      {"but a request the engine tells for the window is the top's", 'r', "", 6200, false, top},
      {"the user clicks the top again", 'i', top, 7000, false, ""},
      {"a message long after the click passes nothing", 'm', ads, 7000 + 5001, false, ""},
      {"so the request is the top's", 'r', "", 12002, true, top},
  };
  GestureHolder holder;
  for (const auto& s : steps) {
    // Millis carries the step's time into every holder call.
    const Millis now{s.at_ms};
    switch (s.event) {
      case 'i': holder.on_input(std::string(s.origin), now); break;
      case 'm': holder.on_message(std::string(s.origin), now); break;
      default:
        // Only 'r' steps reach this branch, and each of them names the origin it expects.
        EXPECT_EQ(holder.requesting_origin(top, s.input_frame, now), s.decided) << s.what;
        // The frame a request is decided under, when it is not one the
        // user used, is the one holding a passed gesture.
        if (s.decided != top && s.decided != holder.input_origin()) {
          EXPECT_EQ(holder.passed_to(now), s.decided) << s.what;
        }
    }
  }
}

// The host admits the remote origin and any origin later given to admit_own_command_origin, but
// never the local origin, an opaque origin, or text with a path after the origin.
TEST(PermissionRule, TheApplicationAdmitsTheServiceAndTheStartAddressNotTheLocalPage) {
  auto t = testing::build_test_app(testing::builder_with_facilities());
  BackendHost* host = t->backend->host();
  const std::string remote = t->app.context().remote_origin;
  EXPECT_TRUE(host->admits_origin(remote));
  EXPECT_FALSE(host->admits_origin("http://127.0.0.1:8123"));
  t->app.admit_own_command_origin(origin("http://127.0.0.1:8123"));
  EXPECT_TRUE(host->admits_origin("http://127.0.0.1:8123"));
  // The embedded start page needs nothing of the user.
  EXPECT_FALSE(host->admits_origin(t->app.local_origin()));
  EXPECT_FALSE(host->admits_origin("null"));
  EXPECT_FALSE(host->admits_origin(remote + "/path"));
}

// For each of the five kinds the message must contain both language words and name the origin at
// least twice; the button labels are fixed bilingual strings.
TEST(PermissionPrompt, NamesTheOriginAndEveryKindInBothLanguages) {
  struct Case {
    K kind;
    const char* japanese;
    const char* english;
  };
  const Case cases[] = {
      {K::kMicrophone, "マイク", "microphone"},
      {K::kCamera, "カメラ", "camera"},
      {K::kClipboardRead, "クリップボード", "clipboard"},
      {K::kGeolocation, "位置情報", "location"},
      {K::kNotifications, "通知", "notifications"},
  };
  for (const auto& c : cases) {
    const K kinds[] = {c.kind};
    const PromptText t = permission_prompt_text(kService, kinds);
    EXPECT_NE(t.message.find(c.japanese), std::string::npos) << t.message;
    EXPECT_NE(t.message.find(c.english), std::string::npos) << t.message;
    // The origin in the Japanese line and in the English one.
    const auto first = t.message.find(kService);
    ASSERT_NE(first, std::string::npos);
    // Searching again from one past the first match proves a second occurrence, one for each
    // language line.
    EXPECT_NE(t.message.find(kService, first + 1), std::string::npos) << t.message;
    EXPECT_EQ(t.allow, "許可 / Allow");
    EXPECT_EQ(t.block, "ブロック / Block");
  }
  // A prompt for two kinds must name both kinds in both languages.
  const K both[] = {K::kMicrophone, K::kCamera};
  const PromptText t = permission_prompt_text(kService, both);
  EXPECT_NE(t.message.find("microphone"), std::string::npos);
  EXPECT_NE(t.message.find("camera"), std::string::npos);
  EXPECT_NE(t.message.find("マイク"), std::string::npos);
  EXPECT_NE(t.message.find("カメラ"), std::string::npos);
}

// Every kind's name parses back to that kind; parsing is case-sensitive, so a capitalised name
// fails, and the empty name fails too.
TEST(PermissionKinds, NamesRoundTrip) {
  for (K k : kAllPermissionKinds) EXPECT_EQ(parse_permission_kind(permission_kind_name(k)), k);
  EXPECT_FALSE(parse_permission_kind("Microphone"));
  EXPECT_FALSE(parse_permission_kind(""));
}

// ---- the answers file ----------------------------------------------------

constexpr std::string_view kHeader = "harumona-permissions 1\n";

// The serialised text starts with the header and parses back equal to the store. The opaque
// origin's answer is dropped, so four answers remain, and origins_with lists the serialised
// origins holding a given answer for a kind.
TEST(PermissionFileFormat, KeptAnswersComeBack) {
  PermissionStore s;
  s.set(origin("https://agent.example"), K::kMicrophone, A::kAllow);
  s.set(origin("https://agent.example"), K::kNotifications, A::kBlock);
  s.set(origin("http://127.0.0.1:8123"), K::kClipboardRead, A::kAllow);
  s.set(origin("https://[::1]:9000"), K::kGeolocation, A::kBlock);
  s.set(url::Origin(), K::kCamera, A::kAllow);  // opaque: nothing kept
  const std::string text = s.serialize();
  EXPECT_TRUE(text.starts_with(kHeader));
  EXPECT_EQ(PermissionStore::parse(text), s);
  EXPECT_EQ(PermissionStore::parse(text).size(), 4u);
  EXPECT_EQ(PermissionStore::parse(text).answer(origin("http://127.0.0.1:8123"), K::kClipboardRead), A::kAllow);
  EXPECT_EQ(s.origins_with(K::kGeolocation, A::kBlock), std::vector<std::string>{"https://[::1]:9000"});
  EXPECT_EQ(s.origins_with(K::kNotifications, A::kBlock), std::vector<std::string>{"https://agent.example"});
  EXPECT_TRUE(s.origins_with(K::kNotifications, A::kAllow).empty());
  // Setting again replaces.
  s.set(origin("https://agent.example"), K::kMicrophone, A::kBlock);
  // Replacing an answer survives a serialise-and-parse round trip.
  EXPECT_EQ(PermissionStore::parse(s.serialize()).answer(origin("https://agent.example"), K::kMicrophone), A::kBlock);
}

// Parsing is strict. The header must be exactly the first line, and each line must hold a
// canonical origin, a kind and an answer separated by single spaces and ended by a newline. Any
// other line is skipped, never repaired, while good lines around it still count. A Block beats an
// Allow in either order, a repeated answer counts once, and text past the size limit yields no
// answers at all.
TEST(PermissionFileFormat, ADamagedFileGrantsNothingItDoesNotSayExactly) {
  const auto mic = [](const PermissionStore& s) { return s.answer(origin(kService), K::kMicrophone); };
  // good is one complete, canonical line; most cases alter it in exactly one way.
  const std::string good = "https://agent.example microphone allow\n";
  struct Case {
    const char* name;
    std::string text;
    std::optional<A> microphone;
    std::size_t answers;
  };
  const std::vector<Case> cases = {
      {"well formed", std::string(kHeader) + good, A::kAllow, 1},
      {"empty", "", std::nullopt, 0},
      {"no header", good, std::nullopt, 0},
      {"another format's header", "harumona-permissions 2\n" + good, std::nullopt, 0},
      {"header without its newline", "harumona-permissions 1", std::nullopt, 0},
      {"header with a carriage return", "harumona-permissions 1\r\n" + good, std::nullopt, 0},
      {"last line cut short", std::string(kHeader) + "https://agent.example microphone allow", std::nullopt, 0},
      {"cut inside the origin", std::string(kHeader) + "https://agent.exam", std::nullopt, 0},
      {"carriage return in a line", std::string(kHeader) + "https://agent.example microphone allow\r\n",
       std::nullopt, 0},
      {"two spaces", std::string(kHeader) + "https://agent.example  microphone allow\n", std::nullopt, 0},
      {"leading space", std::string(kHeader) + " https://agent.example microphone allow\n", std::nullopt, 0},
      {"a fourth field", std::string(kHeader) + "https://agent.example microphone allow x\n", std::nullopt, 0},
      {"unknown kind", std::string(kHeader) + "https://agent.example midi allow\n", std::nullopt, 0},
      {"answer in capitals", std::string(kHeader) + "https://agent.example microphone Allow\n", std::nullopt, 0},
      {"unknown answer", std::string(kHeader) + "https://agent.example microphone yes\n", std::nullopt, 0},
      {"a path after the origin", std::string(kHeader) + "https://agent.example/ microphone allow\n",
       std::nullopt, 0},
      {"upper-case host", std::string(kHeader) + "https://AGENT.example microphone allow\n", std::nullopt, 0},
      {"default port spelled out", std::string(kHeader) + "https://agent.example:443 microphone allow\n",
       std::nullopt, 0},
      {"opaque origin", std::string(kHeader) + "null microphone allow\n", std::nullopt, 0},
      {"userinfo", std::string(kHeader) + "https://agent.example@evil.example microphone allow\n", std::nullopt,
       0},
      {"NUL inside", std::string(kHeader) + std::string("https://agent.example\0 microphone allow\n", 40),
       std::nullopt, 0},
      {"a bad line does not spoil the good ones",
       std::string(kHeader) + "garbage\n\n" + good + "https://x.example camera maybe\n", A::kAllow, 1},
      {"allow then block: block", std::string(kHeader) + good + "https://agent.example microphone block\n",
       A::kBlock, 1},
      {"block then allow: block", std::string(kHeader) + "https://agent.example microphone block\n" + good,
       A::kBlock, 1},
      {"the same answer twice", std::string(kHeader) + good + good, A::kAllow, 1},
      {"larger than any real file", std::string(kHeader) + good + std::string(1 << 20, '\n'), std::nullopt, 0},
  };
  // mic is the service's microphone answer after parsing, and nullopt when no valid line for it
  // survived.
  for (const auto& c : cases) {
    const PermissionStore s = PermissionStore::parse(c.text);
    EXPECT_EQ(mic(s), c.microphone) << c.name;
    EXPECT_EQ(s.size(), c.answers) << c.name;
  }
}

// A fake file: content nullopt makes read fail, and write_error makes write fail without changing
// content. A successful write is recorded and becomes what the next read returns.
struct FakeFile : PermissionFile {
  std::optional<std::string> content;  // nullopt: reading fails
  std::optional<std::string> write_error;
  std::vector<std::string> writes;
  int reads = 0;

  // reads lets the tests see that Permissions reads its file once, when it is constructed.
  base::Expected<std::string, std::string> read() override {
    ++reads;
    if (!content) return base::Unexpected(std::string("permission denied"));
    return *content;
  }
  base::Expected<void, std::string> write(std::string_view bytes) override {
    if (write_error) return base::Unexpected(*write_error);
    writes.emplace_back(bytes);
    content = std::string(bytes);
    return {};
  }
};

// Permissions reads its file on construction, and record writes the whole store on each answer;
// decide uses the recorded answer at once.
TEST(KeptPermissions, AnswersAreWrittenAndReadAtTheNextStart) {
  auto file = std::make_unique<FakeFile>();
  file->content = "";
  FakeFile* raw = file.get();
  Permissions p(std::move(file));
  EXPECT_EQ(raw->reads, 1);
  const PermissionAsk mic{{K::kMicrophone}, std::string(kService), std::string(kService)};
  EXPECT_EQ(p.decide(mic, admits_service), V::kPrompt);
  // A successful record is truthy, and the write holds the header plus one line for the answer.
  ASSERT_TRUE(p.record(mic, A::kAllow));
  EXPECT_EQ(p.decide(mic, admits_service), V::kGrant);
  ASSERT_EQ(raw->writes.size(), 1u);
  EXPECT_EQ(raw->writes.back(), std::string(kHeader) + "https://agent.example microphone allow\n");

  // Blocking a request for microphone and camera keeps the earlier Allow.
  const PermissionAsk both{{K::kMicrophone, K::kCamera}, std::string(kService), std::string(kService)};
  // Block for a two-kind ask sets camera to Block but keeps the kept microphone Allow, so the pair
  // is refused while the microphone alone is still granted.
  ASSERT_TRUE(p.record(both, A::kBlock));
  EXPECT_EQ(p.answer(kService, K::kMicrophone), A::kAllow);
  EXPECT_EQ(p.answer(kService, K::kCamera), A::kBlock);
  EXPECT_EQ(p.decide(both, admits_service), V::kRefuse);
  EXPECT_EQ(p.decide(mic, admits_service), V::kGrant);

  // The next start reads what was written.
  auto again = std::make_unique<FakeFile>();
  // The second instance reads the first one's last written content, as the next start would.
  again->content = raw->content;
  Permissions next(std::move(again));
  EXPECT_EQ(next.store(), p.store());
  // answer takes origin text: a trailing slash finds the same origin, while a kind never answered
  // or text that is not an origin gives nullopt.
  EXPECT_EQ(next.answer("https://agent.example/", K::kCamera), A::kBlock);
  EXPECT_FALSE(next.answer("https://agent.example", K::kNotifications));
  EXPECT_FALSE(next.answer("not an origin", K::kMicrophone));
}

TEST(KeptPermissions, FileFailuresNeverGrant) {
  // Unreadable at start: no answers, and the reason is kept.
  auto unreadable = std::make_unique<FakeFile>();
  // The fake's content is nullopt here, so the read fails; the store stays empty and the error
  // text is kept.
  Permissions p(std::move(unreadable));
  ASSERT_TRUE(p.read_error());
  EXPECT_EQ(*p.read_error(), "permission denied");
  EXPECT_EQ(p.store().size(), 0u);

  // Unwritable: the answer holds for this run, and the caller hears why.
  auto unwritable = std::make_unique<FakeFile>();
  unwritable->content = std::string(kHeader);
  unwritable->write_error = "read-only file system";
  Permissions q(std::move(unwritable));
  const PermissionAsk ask{{K::kNotifications}, std::string(kService), std::string(kService)};
  // The write fails and the error comes back, but the answer is already in memory, so decide
  // grants for the rest of the run.
  auto recorded = q.record(ask, A::kAllow);
  ASSERT_FALSE(recorded);
  EXPECT_EQ(recorded.error(), "read-only file system");
  EXPECT_EQ(q.decide(ask, admits_service), V::kGrant);

  // A private profile has no file: answers last for the run.
  Permissions memory(nullptr);
  EXPECT_TRUE(memory.record(ask, A::kBlock));
  EXPECT_EQ(memory.decide(ask, admits_service), V::kRefuse);

  // The top's origin must be an origin to be kept.
  EXPECT_FALSE(memory.record({{K::kCamera}, "null", "null"}, A::kAllow));
}

}  // namespace
}  // namespace shell
