// FindTopLevelWindow over a fake window list: exact byte comparison of the title as read
// into a fixed buffer, top of the Z order first.
#include "app/find_window.h"

#include <gtest/gtest.h>

#include "tests/support/platform_fakes.h"

namespace {

using app::FindTopLevelWindow;
using test_support::FakeWindows;

struct Case {
  const char* name;
  std::vector<FakeWindows::Window> windows;
  std::string title;
  int capacity;
  platform::HWND expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class FindTopLevelWindowTest : public testing::TestWithParam<Case> {};

TEST_P(FindTopLevelWindowTest, FindsTheFirstExactTitle) {
  FakeWindows windows;
  windows.windows = GetParam().windows;
  EXPECT_EQ(FindTopLevelWindow(windows, GetParam().title, GetParam().capacity),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Titles, FindTopLevelWindowTest,
    testing::Values(
        Case{"NoWindows", {}, "Vandrel", 30, 0},
        Case{"TwoMatchesTheHigherWins",
             {{7, "Tolmaris"}, {11, "Vandrel"}, {3, "Vandrel"}},
             "Vandrel",
             30,
             11},
        Case{"LongerTitleIsNotMatched",
             {{5, "Vandrel - orders"}, {6, "Vandrel2"}},
             "Vandrel",
             30,
             0},
        Case{"OtherLetterCaseIsNotMatched", {{5, "vandrel"}, {6, "VANDREL"}}, "Vandrel", 30, 0},
        Case{"EmptyAndUnreadableTitlesArePassedOver",
             {{1, ""}, {2, nullptr}, {9, "Vandrel"}},
             "Vandrel",
             30,
             9},
        // Seven bytes and the terminating zero fill a buffer of 8 exactly; a buffer of 7
        // cuts the title to "Vandre", which no longer equals it.
        Case{"TitleThatJustFits", {{4, "Vandrel"}}, "Vandrel", 8, 4},
        Case{"TitleCutByTheBuffer", {{4, "Vandrel"}}, "Vandrel", 7, 0},
        // A long title is cut to capacity - 1 bytes: the cut text is what is compared.
        Case{"CutTitleComparesItsPrefix", {{4, "Vandrel is running"}}, "Vandrel", 8, 4},
        Case{"GbkTitleBytes", {{4, "\xB8\xFC\xD0\xC2"}, {5, "\xB8\xFC"}}, "\xB8\xFC", 30, 5}),
    [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
