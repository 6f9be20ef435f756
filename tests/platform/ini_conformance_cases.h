// The behaviour every INI backend must show, as one table of profile operations with the
// whole file content before and after. Each backend's test runs the table through its own
// profile functions (the POSIX store here; the Windows backend against the real profile
// functions), so the two can be held to the same bytes.
//
// A case starts from `initial` (nullptr: the file does not exist), performs one operation
// on section `section` and key `key`, and expects:
//   - kRead: the value read, or nullptr when the profile functions report the key missing
//     (the caller's default is then returned);
//   - kWrite of `value`: `expected` as the whole file content afterwards.
// Bytes above 0x7F are CP936 (or deliberately not valid CP936), written as escapes.
#ifndef VANDREL_TESTS_PLATFORM_INI_CONFORMANCE_CASES_H_
#define VANDREL_TESTS_PLATFORM_INI_CONFORMANCE_CASES_H_

namespace ini_conformance {

enum class Op { kRead, kWrite };

struct Case {
  const char* name;
  const char* initial;
  Op op;
  const char* section;
  const char* key;
  const char* value;     // kWrite only
  const char* expected;  // kRead: the value or nullptr; kWrite: the file afterwards
};

inline constexpr Case kCases[] = {
    // Reads.
    {"ReadMissingFile", nullptr, Op::kRead, "news", "item", nullptr, nullptr},
    {"ReadMissingSection", "[login]\r\nupdate=1\r\n", Op::kRead, "news", "item", nullptr, nullptr},
    {"ReadMissingKey", "[news]\r\nother=1\r\n", Op::kRead, "news", "item", nullptr, nullptr},
    {"ReadKeyOfAnotherSection", "[a]\r\nk=1\r\n[b]\r\nk=2\r\n", Op::kRead, "b", "k", nullptr, "2"},
    {"ReadIgnoresLetterCase", "[NeWs]\r\nITEM=731\r\n", Op::kRead, "news", "item", nullptr, "731"},
    {"ReadFirstOfEqualKeys", "[s]\r\nk=first\r\nK=second\r\n", Op::kRead, "s", "k", nullptr,
     "first"},
    {"ReadTrimsKeyAndValue", "[s]\r\n  k \t=  two words \t\r\n", Op::kRead, "s", "k", nullptr,
     "two words"},
    {"ReadRemovesDoubleQuotes", "[s]\r\nk=\" padded \"\r\n", Op::kRead, "s", "k", nullptr,
     " padded "},
    {"ReadRemovesSingleQuotes", "[s]\r\nk='x'\r\n", Op::kRead, "s", "k", nullptr, "x"},
    {"ReadKeepsUnpairedQuote", "[s]\r\nk=\"x\r\n", Op::kRead, "s", "k", nullptr, "\"x"},
    {"ReadEmptyValueIsNotMissing", "[s]\r\nk=\r\n", Op::kRead, "s", "k", nullptr, ""},
    {"ReadValueWithEqualsSign", "[s]\r\nk=a=b\r\n", Op::kRead, "s", "k", nullptr, "a=b"},
    {"ReadLineFeedOnlyFile", "[s]\nk=v\n", Op::kRead, "s", "k", nullptr, "v"},
    {"ReadLastLineWithoutTerminator", "[s]\r\nk=v", Op::kRead, "s", "k", nullptr, "v"},
    {"ReadCp936Bytes", "[s]\r\nk=\xB2\xBB\xBA\xAC-\xD0\xC2\xBD\xAE\r\n", Op::kRead, "s", "k",
     nullptr, "\xB2\xBB\xBA\xAC-\xD0\xC2\xBD\xAE"},
    {"ReadBytesThatAreNotCp936", "[s]\r\nk=\xFF\x80\x81\r\n", Op::kRead, "s", "k", nullptr,
     "\xFF\x80\x81"},
    // A trail byte that looks like 'A' must not match 'a': only ASCII letters fold.
    {"ReadDoubleByteKeyExact", "[s]\r\n\x81\x41=1\r\n", Op::kRead, "s", "\x81\x61", nullptr,
     nullptr},
    {"ReadDoubleByteKey", "[s]\r\n\x81\x41=1\r\n", Op::kRead, "s", "\x81\x41", nullptr, "1"},

    // Writes.
    {"WriteCreatesFile", nullptr, Op::kWrite, "login", "update", "1", "[login]\r\nupdate=1\r\n"},
    {"WriteReplacesValueKeepsOtherLines", "; note\r\n[s]\r\na = 1\r\nk=old\r\nz=2\n", Op::kWrite,
     "s", "k", "new", "; note\r\n[s]\r\na = 1\r\nk=new\r\nz=2\n"},
    {"WriteReplacesFirstOfEqualKeys", "[s]\r\nk=1\r\nk=2\r\n", Op::kWrite, "s", "k", "3",
     "[s]\r\nk=3\r\nk=2\r\n"},
    {"WriteKeepsKeySpellingOfFile", "[Grid]\r\nCol9=1\r\n", Op::kWrite, "grid", "col9", "7",
     "[Grid]\r\nCol9=7\r\n"},
    {"WriteAddsKeyAtEndOfSection", "[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n", Op::kWrite, "a", "z", "3",
     "[a]\r\nx=1\r\nz=3\r\n\r\n[b]\r\ny=2\r\n"},
    {"WriteAddsKeyToEmptySection", "[a]\r\n[b]\r\n", Op::kWrite, "a", "z", "3",
     "[a]\r\nz=3\r\n[b]\r\n"},
    {"WriteAddsSectionAtEnd", "[a]\r\nx=1\r\n", Op::kWrite, "b", "y", "2",
     "[a]\r\nx=1\r\n[b]\r\ny=2\r\n"},
    {"WriteAfterLastLineWithoutTerminator", "[a]\r\nx=1", Op::kWrite, "a", "y", "2",
     "[a]\r\nx=1\r\ny=2\r\n"},
    {"WriteSectionAfterLastLineWithoutTerminator", "[a]\r\nx=1", Op::kWrite, "b", "y", "2",
     "[a]\r\nx=1\r\n[b]\r\ny=2\r\n"},
    {"WriteKeepsLineFeedOnlyLines", "[a]\nx=1\n[b]\ny=2\n", Op::kWrite, "b", "y", "3",
     "[a]\nx=1\n[b]\ny=3\r\n"},
    {"WriteCp936Value", "[secm]\r\ncount=0\r\n", Op::kWrite, "secm", "item0",
     "\xB2\xBB\xBA\xAC-\xD0\xC2\xBD\xAE\xA3\xAC\xCE\xF7\xB2\xD8",
     "[secm]\r\ncount=0\r\nitem0=\xB2\xBB\xBA\xAC-\xD0\xC2\xBD\xAE\xA3\xAC\xCE\xF7\xB2\xD8\r\n"},
    {"WriteBytesThatAreNotCp936", "[s]\r\nk=\xFF\r\n", Op::kWrite, "s", "k", "\x80\xFF\x81",
     "[s]\r\nk=\x80\xFF\x81\r\n"},
    {"WriteEmptyValue", "[s]\r\nk=1\r\n", Op::kWrite, "s", "k", "", "[s]\r\nk=\r\n"},
};

}  // namespace ini_conformance

#endif  // VANDREL_TESTS_PLATFORM_INI_CONFORMANCE_CASES_H_
