// The report key: what outside the graph changes it, and that an affected run has none.
#include "cli/cache/report_cache.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include "cli/cache/testing/temp_tree.h"

namespace aw::cli::cache {
namespace {

using testing::fresh_folder;
using testing::write_text;

// Makes one plain key, then varies one input at a time and expects the result to differ from the
// plain key and from the other variants. Two inputs folded into the same key would let a report
// kept for one run be served for the other.
TEST(ReportKey, ChangesWithEveryInputOutsideTheGraph) {
  std::string root = fresh_folder("report_key");
  RunContext context;
  context.cwd = root;
  context.date = base::CivilDate{2026, 1, 2};
  run::EffectiveConfiguration base_configuration;
  model::JsonObject options_used;
  std::vector<std::string> paths;
  // The context holds only pointers to `used` and `p`. They stay valid because the key is computed
  // before the lambda returns.
  auto key = [&](const RunContext& c, const run::EffectiveConfiguration& e,
                 const model::JsonObject& used, const std::vector<std::string>& p,
                 LivenessMode liveness) {
    ReportContext report{&used, &p, false};
    return compute_report_key(c, e, report, liveness);
  };
  std::optional<std::string> plain =
      key(context, base_configuration, options_used, paths, LivenessMode::kOff);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->size(), 64u);
  // The same inputs must give the same key again, or a kept report could never be found.
  EXPECT_EQ(key(context, base_configuration, options_used, paths, LivenessMode::kOff), plain);

  // Differs from the plain inputs in the flag alone, so the missing key can come from nothing
  // else.
  ReportContext affected{&options_used, &paths, true};
  EXPECT_FALSE(compute_report_key(context, base_configuration, affected, LivenessMode::kOff));

  RunContext next_day = context;
  next_day.date = base::CivilDate{2026, 1, 3};
  model::JsonObject other_used;
  other_used.insert("outputType", model::JsonValue(std::string("json")));
  std::vector<std::string> other_paths{"src"};
  run::EffectiveConfiguration ratchet = base_configuration;
  ratchet.config.ratchets.emplace_back();
  ratchet.config.ratchets.back().name = "r";
  ratchet.config.ratchets.back().budget = "budget.json";
  // This key must be computed before the file below is written: it stands for a ratchet whose
  // budget cannot be read, which still yields a key.
  std::optional<std::string> missing_budget =
      key(context, ratchet, options_used, paths, LivenessMode::kOff);
  write_text(root + "/budget.json", "{\"ceiling\": 1}");
  std::optional<std::string> budget_one =
      key(context, ratchet, options_used, paths, LivenessMode::kOff);
  // The configuration and the path stay as they were and only the file's text changes, so a new
  // key shows that the budget's content is digested and not just its name.
  write_text(root + "/budget.json", "{\"ceiling\": 2}");
  std::optional<std::string> budget_two =
      key(context, ratchet, options_used, paths, LivenessMode::kOff);
  std::optional<std::string> others[] = {
      key(next_day, base_configuration, options_used, paths, LivenessMode::kOff),
      key(context, base_configuration, other_used, paths, LivenessMode::kOff),
      key(context, base_configuration, options_used, other_paths, LivenessMode::kOff),
      key(context, base_configuration, options_used, paths, LivenessMode::kWarn),
      missing_budget,
      budget_one,
      budget_two,
  };
  for (std::size_t i = 0; i < std::size(others); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(others[i]);
    EXPECT_NE(*others[i], *plain);
    // Starting below `i` compares each pair once: seven keys give 21 pairs, besides the seven
    // comparisons with the plain key.
    for (std::size_t j = 0; j < i; ++j) {
      EXPECT_NE(*others[i], *others[j]) << j;
    }
  }
}

// The body of a kept evaluation, its long lists written in parallel blocks, is the record
// writer's text byte for byte, compressed or not, small or large.
TEST(EvaluationCache, TheBodyIsTheRecordWritersText) {
  for (std::size_t count : {std::size_t{3}, std::size_t{5000}}) {
    for (bool compress : {false, true}) {
      SCOPED_TRACE(std::to_string(count) + " " + std::to_string(compress));
      run::Verdict verdict{model::new_graph_document(), {}, {}, {}, {"a warning"}};
      for (std::size_t i = 0; i < count; ++i) {
        model::Module m;
        m.source = "src/m" + std::to_string(i) + ".ts";
        m.language = model::Language::kTypeScript;
        model::Dependency d;
        // Each module points at the next, so the last names one that the document lacks: with a
        // count of 3, src/m2.ts depends on src/m3.ts.
        d.module = "./m" + std::to_string(i + 1);
        d.resolved = "src/m" + std::to_string(i + 1) + ".ts";
        d.dependency_types = {model::DependencyType::kLocal};
        m.dependencies.push_back(d);
        verdict.document.modules.push_back(std::move(m));
      }
      std::string folder = fresh_folder("evaluated_body");
      EvaluatedBodyWrite streamed = stream_evaluated_body(folder, verdict, compress);
      ASSERT_TRUE(streamed.body);
      // Settling returns an error or nothing, so false is success. It must follow the streaming,
      // since it gives the temporary file its final name and writes the pointer read below.
      ASSERT_FALSE(settle_evaluated_body(folder, "key", *streamed.body, compress));
      Result<std::string> want = model::write_json(verdict, model::JsonStyle::kCompact);
      ASSERT_TRUE(want);
      CacheFileRead pointer = read_cache_file(folder + "/evaluated.json", kCacheFileLimit);
      ASSERT_TRUE(pointer.bytes);
      Result<Pointer> named = cli_read_pointer_from_slice(*pointer.bytes);
      ASSERT_TRUE(named);
      // The body's file name is built from its digest and the compress setting, so the pointer has
      // to be read first.
      CacheFileRead stored =
          read_cache_file(join_path(folder, evaluated_file_name(named->digest, compress)),
                          kCacheFileLimit);
      ASSERT_TRUE(stored.bytes);
      // The digest covers the bytes as stored, which are the deflated ones when `compress` is set,
      // so it is checked before inflating.
      EXPECT_EQ(format_sha256_digest(*stored.bytes), named->digest);
      Result<std::string> body = compress ? zlib_inflate(*stored.bytes, kCacheFileLimit)
                                          : Result<std::string>(*stored.bytes);
      ASSERT_TRUE(body);
      // Comparing inside EXPECT_TRUE keeps a failure from printing both texts, which hold 5000
      // modules in the large case.
      EXPECT_TRUE(*body == *want);
      VerdictRead back = read_evaluated_cache(folder, "key", compress);
      ASSERT_TRUE(back.verdict);
      EXPECT_EQ(back.verdict->document, verdict.document);
    }
  }
}

// A kept evaluation whose body was damaged after it was written is a miss naming the fault,
// never a verdict: a changed byte, a cut or extended stream, a body that is gone.
TEST(EvaluationCache, ADamagedBodyIsAMissThatNamesIt) {
  struct Damage {
    std::string_view name;
    bool compress;
    std::function<void(std::string&)> change;  // none: the body is removed
    std::string_view want;                     // a part of the miss text
  };
  // The digest is over the stored bytes, so a damaged zlib stream is reported as a digest mismatch
  // and not as an inflate error. A missing body reads as another compress setting, because that
  // setting is part of the file name looked for.
  const Damage damages[] = {
      {"a changed byte", false, [](std::string& b) { b[b.size() / 2] ^= 1; },
       "does not match its digest"},
      {"a changed byte, compressed", true, [](std::string& b) { b[b.size() / 2] ^= 1; },
       "does not match its digest"},
      {"a cut stream", true, [](std::string& b) { b.resize(b.size() - 6); },
       "does not match its digest"},
      {"bytes after the stream", true, [](std::string& b) { b += "zz"; },
       "does not match its digest"},
      {"gone", false, nullptr, "written with another compress"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(std::string(d.name));
    run::Verdict verdict{model::new_graph_document(), {}, {}, {}, {}};
    model::Module m;
    m.source = "src/a.ts";
    m.language = model::Language::kTypeScript;
    verdict.document.modules.push_back(std::move(m));
    std::string folder = fresh_folder("evaluated_damage");
    EvaluatedBodyWrite streamed = stream_evaluated_body(folder, verdict, d.compress);
    ASSERT_TRUE(streamed.body);
    ASSERT_FALSE(settle_evaluated_body(folder, "key", *streamed.body, d.compress));
    // The entry must read well before it is damaged, or the miss below would prove nothing.
    ASSERT_TRUE(read_evaluated_cache(folder, "key", d.compress).verdict);
    CacheFileRead pointer = read_cache_file(folder + "/evaluated.json", kCacheFileLimit);
    ASSERT_TRUE(pointer.bytes);
    Result<Pointer> named = cli_read_pointer_from_slice(*pointer.bytes);
    ASSERT_TRUE(named);
    std::string body_path = join_path(folder, evaluated_file_name(named->digest, d.compress));
    // An empty std::function tests false, which selects the removal.
    if (d.change) {
      CacheFileRead stored = read_cache_file(body_path, kCacheFileLimit);
      ASSERT_TRUE(stored.bytes);
      std::string bytes = *stored.bytes;
      d.change(bytes);
      // Only the body is rewritten. The pointer keeps the old digest, which the changed bytes no
      // longer match.
      write_text(body_path, bytes);
    } else {
      ASSERT_EQ(::unlink(body_path.c_str()), 0);
    }
    VerdictRead back = read_evaluated_cache(folder, "key", d.compress);
    EXPECT_FALSE(back.verdict);
    EXPECT_NE(cache_entry_miss_text(back.miss).find(d.want), std::string::npos)
        << cache_entry_miss_text(back.miss);
  }
}

}  // namespace
}  // namespace aw::cli::cache
