// Call-sequence state machine: every operation in every state, for cut sheets and banner paper.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "tests/output/output_fixture.h"
#include "vexo/qxvs.h"

using namespace outtest;

namespace {

// The sequences as transitions: (operation, state) -> next state. Operations not listed for a
// mode are undefined (-1); operations listed but not from this state are refused (-256).
using Transitions = std::map<std::pair<int, int>, int>;
// {{5, 4}, 3} reads: operation 5 in state 4 leads to state 3. The same operation can lead
// elsewhere from another state, as 5 does from 5 and 7, so the key needs both numbers.
const Transitions kCut = {{{0, 0}, 1}, {{1, 1}, 2}, {{3, 2}, 3}, {{4, 3}, 4}, {{5, 4}, 3},  {{5, 5}, 6},
                          {{5, 7}, 2}, {{6, 3}, 7}, {{6, 6}, 7}, {{7, 3}, 5}, {{7, 6}, 5},  {{10, 2}, 0}};
// Banner paper uses states 8 to 19 and cut sheets 0 to 7, so no state belongs to both modes.
// Operation 2 is in neither map, yet it is defined, so it is refused with -256 in every state.
const Transitions kBanner = {{{0, 8}, 9},    {{1, 9}, 10},   {{3, 10}, 11},  {{4, 11}, 12}, {{5, 12}, 11},
                             {{5, 13}, 14},  {{5, 15}, 10},  {{5, 17}, 18},  {{5, 16}, 19}, {{6, 10}, 16},
                             {{6, 18}, 16},  {{7, 10}, 17},  {{7, 18}, 17},  {{8, 11}, 15}, {{8, 14}, 15},
                             {{9, 11}, 13},  {{9, 14}, 13},  {{10, 9}, 8},   {{10, 19}, 8}};
const int kCutUndefined[] = {8, 9};

// Owns one status for a scope and closes it at the end; the arrow gives direct access to its
// fields, so a test can force a state without walking there.
struct Status {
    void *handle = nullptr;
    Status() { EXPECT_EQ(OpenStatus(&handle), 0); }
    ~Status() { CloseStatus(&handle); }
    QxStatus *operator->() { return static_cast<QxStatus *>(handle); }
};

// Runs every state against both modes, so states of the other mode are covered too: operation 0 in
// state 8 is refused for cut sheets.
void CheckEveryState(int16_t bannerMode, const Transitions &rows) {
    for (int16_t state = 0; state < 20; ++state)
        for (int16_t op = -2; op <= 12; ++op) {
            // A fresh status per pair keeps a transition made by one pair from affecting the next.
            Status s;
            s->bannerMode = bannerMode;
            s->currentStatus = state;
            const auto found = rows.find({op, state});
            bool undefined = op < 0 || op > 10;
            if (bannerMode == 0)
                for (int u : kCutUndefined) undefined = undefined || op == u;
            const int check = found != rows.end() ? 0 : undefined ? -1 : -256;
            EXPECT_EQ(CheckPrevStatus(&s.handle, op), check) << bannerMode << " state " << state << " op " << op;
            // Checking must not move the state; only setting does. Setting has a single error, -1,
            // where checking tells undefined from refused, and a refused set leaves the state
            // alone.
            EXPECT_EQ(s->currentStatus, state);
            EXPECT_EQ(SetCurrentStatus(&s.handle, op), found != rows.end() ? 0 : -1);
            EXPECT_EQ(s->currentStatus, found != rows.end() ? found->second : state);
        }
}

}  // namespace

TEST(CallSequenceTest, CutPaperEveryOperationInEveryState) { CheckEveryState(0, kCut); }
TEST(CallSequenceTest, BannerPaperEveryOperationInEveryState) { CheckEveryState(1, kBanner); }

TEST(CallSequenceTest, TablesEndEveryGroupAndKeepReservedZero) {
    // Rows are 8 bytes each, so 22 and 31 rows put the closing -1 rows at indexes 21 and 30.
    EXPECT_EQ(sizeof(CutPaperTable), 22u * 8u);
    EXPECT_EQ(sizeof(BannerPaperTable), 31u * 8u);
    for (const QxStatusRow &r : CutPaperTable) EXPECT_EQ(r.reserved, 0);
    for (const QxStatusRow &r : BannerPaperTable) EXPECT_EQ(r.reserved, 0);
    EXPECT_EQ(CutPaperTable[21].result, -1);
    EXPECT_EQ(BannerPaperTable[30].result, -1);
}

TEST(CallSequenceTest, OpenSwitchAndClose) {
    QxParm banner{};
    banner.bannerFlag = 1;
    QxParm cut{};
    {
        Status s;
        EXPECT_EQ(s->currentStatus, 1);
        EXPECT_EQ(s->bannerMode, 0);
        // Without the banner flag the call succeeds and changes nothing. With it, state 1 becomes
        // its banner counterpart 9, and a second switch is refused.
        EXPECT_EQ(ConvCut2BannerStatus(&s.handle, &cut), 0);
        EXPECT_EQ(s->currentStatus, 1);
        EXPECT_EQ(ConvCut2BannerStatus(&s.handle, &banner), 0);
        EXPECT_EQ(s->currentStatus, 9);
        EXPECT_EQ(s->bannerMode, 1);
        EXPECT_EQ(ConvCut2BannerStatus(&s.handle, &banner), -1);
        EXPECT_EQ(s->currentStatus, 9);
    }
    void *handle = nullptr;
    VexoTestFailAllocationsAfter(0);
    EXPECT_EQ(OpenStatus(&handle), -1);
    VexoTestFailAllocationsAfter(-1);
    EXPECT_EQ(handle, nullptr);
    ASSERT_EQ(OpenStatus(&handle), 0);
    EXPECT_EQ(CloseStatus(&handle), 0);
    EXPECT_EQ(handle, nullptr);
    // Closing set the handle to null, so late calls get -1, as does a null pointer to the handle.
    EXPECT_EQ(CheckPrevStatus(&handle, 1), -1);
    EXPECT_EQ(SetCurrentStatus(&handle, 1), -1);
    EXPECT_EQ(ConvCut2BannerStatus(&handle, &banner), -1);
    EXPECT_EQ(CheckPrevStatus(nullptr, 1), -1);
}
