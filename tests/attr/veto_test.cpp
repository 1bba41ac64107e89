/*
 * Checks the refusals a thing can hold per command: reading them from a VETOES field, choosing one
 * when several command names are asked about, and copying, freeing and dumping the set. Sets come
 * either from field text through fromField or straight from NewVetoes. Most checks compare the
 * text of the veto that Check returns, and message turns a null result into "(none)" so that a
 * miss can be compared like a hit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attr/attr.hpp"
#include "support/world.hpp"

namespace {

// Reads the field into a throwaway thing and takes the attribute off it again; the returned
// pointer keeps the attribute alive once that thing is gone.
std::shared_ptr<has::Vetoes> fromField(std::string_view value) {
  const auto t = attr::NewThing();
  t->Unmarshal(-1, {{"VETOES", std::string(value)}});
  const auto v = attr::FindVetoes(t);
  EXPECT_TRUE(v->Found());
  t->Remove({v});
  return v;
}

std::string message(const std::shared_ptr<has::Veto>& v) { return v ? v->Message() : "(none)"; }

TEST(Vetoes, FromTheField) {
  struct Case {
    std::string_view field;
    std::vector<std::pair<std::string_view, std::string>> checks;
  };
  // Commands are upper-cased when read, but Check compares names as given: after "get=Too hot",
  // "GET" hits and "get" misses. A pair lacking its command or its text leaves no veto.
  const Case cases[] = {
      {"GET→You can't get it. : DROP→Stuck to you.",
       {{"GET", "You can't get it."}, {"DROP", "Stuck to you."}, {"JUNK", "(none)"}}},
      {"get=Too hot", {{"GET", "Too hot"}, {"get", "(none)"}}},
      {"GET : DROP→ : →Nothing : : ", {{"GET", "(none)"}, {"DROP", "(none)"}, {"", "(none)"}}},
      {"", {{"GET", "(none)"}}},
      {"GET→First: GET→Second", {{"GET", "Second"}}},
      {"put in→No room.", {{"PUT IN", "No room."}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    const auto v = fromField(c.field);
    for (const auto& [cmd, want] : c.checks) {
      SCOPED_TRACE(cmd);
      EXPECT_EQ(message(v->Check({cmd})), want);
    }
  }
}

TEST(Vetoes, CheckTakesTheFirstNameThatHasOne) {
  const auto both = attr::NewVetoes({attr::NewVeto("drop", "No dropping."), attr::NewVeto("PUT", "No putting.")});
  const auto put = attr::NewVetoes({attr::NewVeto("PUT", "No putting.")});
  EXPECT_EQ(message(both->Check({"DROP", "PUT"})), "No dropping.");
  EXPECT_EQ(message(both->Check({"PUT", "DROP"})), "No putting.");
  EXPECT_EQ(message(put->Check({"DROP", "PUT"})), "No putting.");
  EXPECT_EQ(message(put->Check({"DROP", "GET"})), "(none)");
  EXPECT_EQ(message(both->Check({})), "(none)");
  // Of two for one command, the later wins.
  const auto twice = attr::NewVetoes({attr::NewVeto("GET", "one"), attr::NewVeto("get", "two")});
  EXPECT_EQ(message(twice->Check({"GET"})), "two");
}

TEST(Vetoes, CopyAndFree) {
  const auto v = attr::NewVetoes({attr::NewVeto("GET", "No.")});
  const auto copy = std::dynamic_pointer_cast<has::Vetoes>(v->Copy());
  ASSERT_NE(copy->Check({"GET"}), nullptr);
  // The copy has veto objects of its own, which is why freeing the original below leaves it
  // working.
  EXPECT_NE(copy->Check({"GET"}), v->Check({"GET"}));
  EXPECT_EQ(copy->Check({"GET"})->Message(), "No.");
  v->Free();
  EXPECT_EQ(v->Check({"GET"}), nullptr);
  EXPECT_NE(copy->Check({"GET"}), nullptr);
}

TEST(Vetoes, Dump) {
  const auto get = attr::NewVeto("GET", "Too \"hot\".");
  const auto drop = attr::NewVeto("DROP", "No.");
  const auto v = attr::NewVetoes({get, drop});
  const auto lines = v->Dump();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "  " + support::Address(v) + " *attr.Vetoes 2 vetoes:");
  const std::vector<std::string> vetoLines = {lines[1], lines[2]};
  const std::string getLine = "    " + support::Address(get) + " *attr.Veto \"GET\":\"Too \\\"hot\\\".\"";
  const std::string dropLine = "    " + support::Address(drop) + " *attr.Veto \"DROP\":\"No.\"";
  // Either order of the two veto lines is accepted, so the test does not depend on how the set is
  // stored.
  EXPECT_TRUE((vetoLines == std::vector<std::string>{getLine, dropLine}) ||
              (vetoLines == std::vector<std::string>{dropLine, getLine}))
      << lines[1] << "\n"
      << lines[2];
}

}  // namespace
