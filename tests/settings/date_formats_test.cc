// The date format step: the process formats it sets, the user's short date format it
// shortens, and the run's text-to-date conversion afterwards.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/format_settings.h"
#include "platform/user_locale.h"
#include "settings/steps.h"
#include "tests/settings/settings_fixture.h"
#include "tests/support/run_formats.h"
#include "tests/support/scoped_trace.h"
#include "tests/support/temp_dir.h"

namespace {

// A user locale held in memory; `stored` empty means the read fails; with `refuse_writes`
// every write fails and changes nothing.
class FakeUserLocale : public platform::UserLocale {
 public:
  // `stored` fixes what ReadShortDate reports; `refuse_writes` is fixed for the object's lifetime.
  explicit FakeUserLocale(std::optional<std::string> stored, bool refuse_writes = false)
      : stored_(std::move(stored)), refuse_writes_(refuse_writes) {}

  // An empty `stored_` makes the read fail and leaves `format` untouched, which is how the
  // "UnreadableFormat" case is modelled.
  bool ReadShortDate(std::string& format) override {
    if (!stored_) return false;
    format = *stored_;
    return true;
  }
  // The format is logged before the refusal check, so a refused write still appears in `writes`
  // while `stored_` keeps its old value.
  bool WriteShortDate(const std::string& format) override {
    writes.push_back(format);
    if (refuse_writes_) return false;
    stored_ = format;
    return true;
  }
  // Returns default-constructed settings, so the step gets no user formats from this fake.
  platform::FormatSettings UserFormats() override { return {}; }

  // Every format passed to WriteShortDate, accepted or refused, in call order.
  std::vector<std::string> writes;

 private:
  std::optional<std::string> stored_;
  bool refuse_writes_;
};

// Saves the process formats and the reload option, and puts them back afterwards.
class DateFormatsTest : public testing::Test {
 private:
  // As a member it is built before each test body and destroyed after it, so every fixture derived
  // from this one gets the restore.
  test_support::ScopedProcessFormats saved_;
};

struct ShortDateCase {
  const char* name;
  std::optional<std::string> user;
  std::optional<std::string> written;  // nothing: no write at all
};

class ShortDateTest : public DateFormatsTest, public testing::WithParamInterface<ShortDateCase> {};

// The cases expect the format to be cut before the first " dddd" (space plus exactly four
// lower-case d's). A format where nothing would remain, or with no such match, is never written.
TEST_P(ShortDateTest, WeekdayPartDropped) {
  FakeUserLocale locale(GetParam().user);
  settings::NormaliseDateFormats(locale);
  if (GetParam().written) {
    EXPECT_EQ(locale.writes, std::vector<std::string>{*GetParam().written});
  } else {
    // gtest evaluates the streamed message only on failure, and then `writes` is non-empty, so
    // front() has an element.
    EXPECT_TRUE(locale.writes.empty()) << locale.writes.front();
  }
}

// Traced case: in "yyyy dddd/M dddd" the first " dddd" starts after "yyyy", so "yyyy" is written
// and the later "dddd" plays no part.
INSTANTIATE_TEST_SUITE_P(
    Formats, ShortDateTest,
    testing::Values(ShortDateCase{"SlashesWithWeekday", "yyyy/M/d dddd", "yyyy/M/d"},
                    ShortDateCase{"DashesWithWeekday", "yyyy-MM-dd dddd", "yyyy-MM-dd"},
                    ShortDateCase{"EverythingAfterWeekdayDropped", "d dddd MMMM yyyy", "d"},
                    ShortDateCase{"FirstSpaceWeekdayCounts", "yyyy dddd/M dddd", "yyyy"},
                    ShortDateCase{"DoubleByteBeforeWeekday", "yyyy\xC4\xEA dddd", "yyyy\xC4\xEA"},
                    ShortDateCase{"NoWeekday", "yyyy/M/d", std::nullopt},
                    ShortDateCase{"UpperCaseWeekday", "yyyy/M/d DDDD", std::nullopt},
                    ShortDateCase{"ThreeDs", "yyyy/M/d ddd", std::nullopt},
                    ShortDateCase{"WeekdayFirst", "dddd yyyy/M/d", std::nullopt},
                    ShortDateCase{"WeekdayWithoutSpace", "yyyy/M/d,dddd", std::nullopt},
                    ShortDateCase{"OnlySpaceWeekday", " dddd", std::nullopt},
                    // "\x81" and the "d" after it are one double-byte character: no "dddd" remains.
                    ShortDateCase{"WeekdayInsideDoubleByte",
                                  "yyyy \x81"
                                  "dddd",
                                  std::nullopt},
                    ShortDateCase{"UnreadableFormat", std::nullopt, std::nullopt}),
    [](const testing::TestParamInfo<ShortDateCase>& param_info) {
      // gtest uses this string as the test-name suffix, so each case name must be unique and made
      // only of letters, digits or underscores.
      return std::string(param_info.param.name);
    });

// The run trace tells a shortened format written from one the user's settings refused;
// a refused write ends nothing, and the process formats are the run's all the same.
TEST_F(DateFormatsTest, TraceTellsAWrittenFormatFromARefusedOne) {
  // Each pass builds a fresh locale and trace, so the refused pass can't see the written pass's
  // events or writes.
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "written");
    FakeUserLocale locale(std::string("yyyy/M/d dddd"), refused);
    test_support::ScopedRunTrace trace;
    EXPECT_NO_THROW(settings::NormaliseDateFormats(locale));
    // The shortened format is attempted exactly once whether or not the write is refused.
    EXPECT_EQ(locale.writes, std::vector<std::string>{"yyyy/M/d"});
    std::vector<std::string> expected = {"user's short date format: 'yyyy/M/d dddd' -> 'yyyy/M/d'"};
    if (refused) {
      expected.push_back("user's short date format: the write failed, the format is as it was");
    }
    EXPECT_EQ(trace.Events(), expected);
    // The process short date comes out as "yyyy-MM-dd" even when the user's format could not be
    // changed.
    EXPECT_EQ(platform::ProcessFormats().short_date_format, "yyyy-MM-dd");
  }
}

TEST_F(DateFormatsTest, ProcessFormatsAndReloadOption) {
  // Starting from '.' separators with reload off makes every field the step sets show as a change.
  platform::ProcessFormats() = platform::FormatSettings{'.', "d.M.yyyy", '.', "H.mm", "H.mm.ss"};
  platform::UpdateFormatSettings() = false;
  FakeUserLocale locale(std::string("d.M.yyyy"));
  settings::NormaliseDateFormats(locale);
  const platform::FormatSettings& f = platform::ProcessFormats();
  EXPECT_EQ(f.date_separator, '-');
  EXPECT_EQ(f.short_date_format, "yyyy-MM-dd");
  EXPECT_EQ(f.time_separator, ':');
  EXPECT_EQ(f.short_time_format, "HH:mm:ss");
  EXPECT_EQ(f.long_time_format, "H.mm.ss");  // not the step's concern
  // The step turns the reload option on.
  EXPECT_TRUE(platform::UpdateFormatSettings());
}

class ConversionAfterStepTest : public DateFormatsTest,
                                public testing::WithParamInterface<platform::FormatSettings> {};

TEST_P(ConversionAfterStepTest, StartOf2010Converts) {
  platform::ProcessFormats() = GetParam();
  // The locale stores the same short date as the process, so the step sees the case's format in
  // both places.
  FakeUserLocale locale(GetParam().short_date_format);
  settings::NormaliseDateFormats(locale);
  // The extra parentheses keep the braced initializer's commas from splitting the macro arguments.
  EXPECT_EQ(platform::StrToDateTime("2010-01-01 00:00:00"), (base::DateTime{2010, 1, 1, 0, 0, 0}));
  EXPECT_EQ(platform::DateTimeToStr(base::DateTime{2014, 12, 29, 0, 0, 0}), "2014-12-29");
}

INSTANTIATE_TEST_SUITE_P(
    UserFormats, ConversionAfterStepTest,
    testing::Values(platform::FormatSettings{'/', "yyyy/M/d", ':', "H:mm", "H:mm:ss"},
                    platform::FormatSettings{'/', "yyyy/M/d dddd", ':', "H:mm", "H:mm:ss"},
                    platform::FormatSettings{'.', "d.M.yyyy", '.', "H.mm", "H.mm.ss"},
                    platform::FormatSettings{'/', "M/d/yyyy", ':', "h:mm tt", "h:mm:ss tt"},
                    platform::FormatSettings{'-', "dd-MM-yy", ':', "HH:mm", "HH:mm:ss"}));

// The step on this machine's own regional settings file.
TEST_F(DateFormatsTest, ShortensTheStoredUserFormat) {
  test_support::TempDir dir;
  std::optional<std::string> saved_xdg;
  // The old value is saved so the variable can be put back, or unset if it was absent.
  if (const char* xdg = getenv("XDG_CONFIG_HOME")) saved_xdg = xdg;
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  const std::string file = dir.File("Vandrel/international.ini");
  // The real locale seeds the file under the temporary config directory.
  platform::DefaultUserLocale().WriteShortDate("yyyy/M/d dddd");

  settings::NormaliseDateFormats(platform::DefaultUserLocale());
  const std::optional<std::string> once = test_support::ReadFileIfExists(file);
  // A second run finds no " dddd", so nothing is written and the file must match the first result.
  settings::NormaliseDateFormats(platform::DefaultUserLocale());
  const std::optional<std::string> twice = test_support::ReadFileIfExists(file);

  if (saved_xdg) {
    setenv("XDG_CONFIG_HOME", saved_xdg->c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  // value_or("") makes a missing file compare as empty and fail; the expected text uses CRLF line
  // endings and a quoted value.
  EXPECT_EQ(once.value_or(""), "[International]\r\nsShortDate=\"yyyy/M/d\"\r\n");
  EXPECT_EQ(twice, once);
}

}  // namespace
