// The err-html page as a browser builds it: headless Chromium loads the page and dumps its DOM,
// which must hold one row per violation and show every name from the result as text.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/process.h"
#include "base/testing/temp_folder.h"
#include "report/reporters.h"
#include "report/testing/report_fixtures.h"

namespace aw::report {
namespace {

std::string dump_dom(const std::string& page) {
  const base::testing::TempFolder dir("aw-err-html");
  const std::filesystem::path file = dir.path("page.html");
  std::ofstream(file, std::ios::binary) << page;
  auto run = base::system_process_runner().run(
      {{"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
        "--user-data-dir=" + dir.path("profile").string(), "--dump-dom", "file://" + file.string()},
       "",
       std::nullopt});
  EXPECT_TRUE(run.has_value()) << "chromium is needed (tests/tools/chromium.apt): "
                               << (run.has_value() ? "" : run.error().text());
  if (!run.has_value()) {
    return "";
  }
  EXPECT_TRUE(run->succeeded()) << run->stderr_bytes;
  return run->stdout_bytes;
}

std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// The rows of the violations table's body.
std::string_view violation_rows(std::string_view dom) {
  std::size_t start = dom.find("id=\"show-ignored-violations\"");
  if (start == std::string_view::npos) {
    return {};
  }
  start = dom.find("<tbody>", start);
  std::size_t end = dom.find("</tbody>", start);
  return start == std::string_view::npos ? std::string_view() : dom.substr(start, end - start);
}

TEST(ErrHtmlBrowser, OneRowPerViolationAndNamesAsText) {
  struct Case {
    std::string fixture;
    std::size_t violations;
    std::size_t control_rows;
  };
  const Case cases[] = {{"hostile", 2, 0}, {"violations", 9, 1}};
  std::string hostile_dom;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    RenderedReport page = render_err_html_report(testing::load_result(c.fixture), std::nullopt,
                                                 "2026-12-14T21:00:00.000");
    std::string dom = dump_dom(page.text);
    ASSERT_FALSE(dom.empty());
    std::string_view rows = violation_rows(dom);
    EXPECT_EQ(count(rows, "<tr"), c.violations + c.control_rows) << rows;
    // The page carries no script, whatever the result holds.
    EXPECT_EQ(count(dom, "<script"), 0u);
    EXPECT_EQ(count(dom, "<img"), 0u);
    EXPECT_NE(dom.find("2026-12-14T21:00:00.000Z"), std::string::npos);
    if (c.fixture == "hostile") {
      hostile_dom = dom;
    }
  }
  const std::string& dom = hostile_dom;
  // The names are shown as text: the browser serialises their markup characters escaped.
  EXPECT_NE(dom.find("src/&lt;script&gt;alert(1)&lt;/script&gt;.ts"), std::string::npos);
  EXPECT_NE(dom.find("see {{runDate}} and $&amp; and $' and &lt;img src=x"), std::string::npos);
  EXPECT_NE(dom.find("<strong>&lt;i&gt;2&lt;/i&gt;</strong> modules"), std::string::npos);
  EXPECT_NE(dom.find("href=\"&quot;&gt;&lt;script&gt;x&lt;/script&gt;src/"), std::string::npos);
}

}  // namespace
}  // namespace aw::report
