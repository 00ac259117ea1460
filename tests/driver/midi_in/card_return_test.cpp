#include "driver/midi_in/card_return.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace varnelodium {
namespace {

// Two interfaces of one kind, in two sockets, and a card of another kind.
SoundCard UmOne(int number, const char* id, const char* socket) {
  return {.Number = number,
          .Id = id,
          .Name = "UM-ONE",
          .LongName = std::string("Roland UM-ONE at usb-0000:00:14.0-") + socket + ", full speed"};
}
const SoundCard kOtherCard{
    .Number = 0, .Id = "PCH", .Name = "HDA Intel PCH", .LongName = "HDA Intel"};

struct ReturnCase {
  const char* Name;
  SoundCard Gone;
  std::vector<SoundCard> Present;  // when it went
  std::vector<SoundCard> Now;
  int Expected;  // -1: it is not back
};

void PrintTo(const ReturnCase& c, std::ostream* out) {
  *out << c.Name;
}

class ReturnedCards : public ::testing::TestWithParam<ReturnCase> {};

TEST_P(ReturnedCards, AreTheCardThatWentNotItsTwin) {
  const ReturnCase& c = GetParam();
  const std::vector<SoundCard> stayed = CardsThatStayed(c.Present, c.Gone);
  EXPECT_EQ(ReturnedCard(c.Now, c.Gone, stayed).value_or(-1), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cards, ReturnedCards,
    ::testing::Values(
        ReturnCase{"BackUnderAnotherNumber",
                   UmOne(1, "UMONE", "2"),
                   {kOtherCard},
                   {kOtherCard, UmOne(3, "UMONE", "2")},
                   3},
        ReturnCase{"BackInAnotherSocket",
                   UmOne(1, "UMONE", "2"),
                   {kOtherCard},
                   {kOtherCard, UmOne(1, "UMONE", "4")},
                   1},
        ReturnCase{"NotBackYet", UmOne(1, "UMONE", "2"), {kOtherCard}, {kOtherCard}, -1},
        // Still listed for a moment as it went: it is not a twin that stayed.
        ReturnCase{"ListedAsItWent",
                   UmOne(1, "UMONE", "2"),
                   {kOtherCard, UmOne(1, "UMONE", "2")},
                   {UmOne(1, "UMONE", "2")},
                   1},
        ReturnCase{"TheTwinThatStayedIsNotIt",
                   UmOne(2, "UMONE_1", "3"),
                   {UmOne(1, "UMONE", "2")},
                   {UmOne(1, "UMONE", "2")},
                   -1},
        ReturnCase{"BackBesideTheTwinThatStayed",
                   UmOne(1, "UMONE", "2"),
                   {UmOne(2, "UMONE_1", "3")},
                   {UmOne(2, "UMONE_1", "3"), UmOne(4, "UMONE", "4")},
                   4},
        // Both went and came back: each is known by its socket, whatever the order of numbers.
        ReturnCase{"BothBackTheSameSocketFirst",
                   UmOne(1, "UMONE", "2"),
                   {},
                   {UmOne(1, "UMONE", "3"), UmOne(2, "UMONE_1", "2")},
                   2},
        // The twin went after this card and came back under this card's old number.
        ReturnCase{"TheTwinBackUnderItsNumber",
                   UmOne(2, "UMONE_1", "3"),
                   {UmOne(1, "UMONE", "2")},
                   {UmOne(1, "UMONE", "3"), UmOne(2, "UMONE_1", "2")},
                   1},
        // The twin, seen beside it before both went, back first under another number: its
        // socket says it is the twin.
        ReturnCase{"TheTwinBackFirstUnderAnotherNumber",
                   UmOne(2, "UMONE_1", "3"),
                   {UmOne(1, "UMONE", "2")},
                   {UmOne(3, "UMONE", "2")},
                   -1},
        // Twins of one long name are told apart by their numbers alone.
        ReturnCase{"TwinsOfOneLongNameByTheirNumbers",
                   SoundCard{.Number = 2, .Id = "VirMIDI_1", .Name = "VirMIDI", .LongName = "VM"},
                   {SoundCard{.Number = 1, .Id = "VirMIDI", .Name = "VirMIDI", .LongName = "VM"}},
                   {SoundCard{.Number = 1, .Id = "VirMIDI", .Name = "VirMIDI", .LongName = "VM"},
                    SoundCard{.Number = 3, .Id = "VirMIDI_1", .Name = "VirMIDI", .LongName = "VM"}},
                   3},
        // Neither in its socket: the same id, then the lower number.
        ReturnCase{"NoSocketAlikeTheSameId",
                   UmOne(3, "UMONE_1", "2"),
                   {},
                   {UmOne(1, "UMONE", "5"), UmOne(2, "UMONE_1", "6")},
                   2},
        ReturnCase{"NothingAlikeTheLowestNumber",
                   UmOne(3, "UMONE_2", "2"),
                   {},
                   {UmOne(2, "UMONE", "5"), UmOne(1, "UMONE_1", "6")},
                   1},
        ReturnCase{"AnotherKindIsNeverIt",
                   UmOne(0, "UMONE", "2"),
                   {},
                   {SoundCard{.Number = 0,
                              .Id = "UMONE",
                              .Name = "UM-2",
                              .LongName = "Roland UM-2 at usb-0000:00:14.0-2, full speed"}},
                   -1}),
    [](const ::testing::TestParamInfo<ReturnCase>& param) {
      return std::string(param.param.Name);
    });

}  // namespace
}  // namespace varnelodium
