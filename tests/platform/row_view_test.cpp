#include "platform/row_view.h"

#include <gtest/gtest.h>

namespace gx5t {
namespace {

TEST(RowView, A25RowTerminalShowsEveryRow) {
  RowView view;
  view.Resize(25, 80);
  view.Wrote(25);
  EXPECT_EQ(view.FirstRow(), 1);
  EXPECT_EQ(view.ShownRows(), 25);
  EXPECT_EQ(view.LineOf(25), 24);
  EXPECT_FALSE(view.TooSmall());
  view.Resize(50, 132);  // a bigger one shows the 25 rows at its top
  EXPECT_EQ(view.ShownRows(), 25);
  EXPECT_EQ(view.ShownCols(), 80);
  EXPECT_EQ(view.LineOf(1), 0);
}

TEST(RowView, A24RowTerminalFollowsRow25UntilTheWholeScreenIsCleared) {
  RowView view;
  view.Resize(24, 80);
  EXPECT_FALSE(view.TooSmall());
  // Start-up: the calibration on row 10, the menu on rows 1 to 12.
  view.Wrote(10);
  view.Cleared(1, 25);
  for (int r = 1; r <= 12; ++r) view.Wrote(r);
  EXPECT_EQ(view.FirstRow(), 1);
  EXPECT_EQ(view.LineOf(1), 0);
  EXPECT_EQ(view.LineOf(25), -1);
  // An operation's output reaches row 24: still rows 1-24.
  view.Wrote(24);
  EXPECT_EQ(view.FirstRow(), 1);
  // ... and row 25: rows 2-25.
  view.Wrote(25);
  EXPECT_EQ(view.FirstRow(), 2);
  EXPECT_EQ(view.LineOf(1), -1);
  EXPECT_EQ(view.LineOf(25), 23);
  // Clearing the work area alone does not go back; output stays in sight.
  view.Cleared(13, 25);
  view.Wrote(13);
  EXPECT_EQ(view.FirstRow(), 2);
  // Redrawing the menu clears rows 1 to 25: rows 1-24 again.
  view.Cleared(1, 25);
  EXPECT_EQ(view.FirstRow(), 1);
  view.Wrote(1);
  EXPECT_EQ(view.FirstRow(), 1);
}

TEST(RowView, ASmallerTerminalShowsWhatFitsAndSaysSo) {
  RowView view;
  view.Resize(20, 80);
  EXPECT_TRUE(view.TooSmall());
  EXPECT_EQ(view.ShownRows(), 19);  // the last line holds the notice
  view.Wrote(10);
  EXPECT_EQ(view.FirstRow(), 1);
  view.Wrote(25);
  EXPECT_EQ(view.FirstRow(), 7);
  EXPECT_EQ(view.LineOf(25), 18);
  EXPECT_EQ(view.Notice(), "gx5t needs 80x24, this terminal is 80x20: rows 7-25 shown");

  view.Resize(24, 60);  // too narrow: columns are cut, and the notice takes a line
  EXPECT_TRUE(view.TooSmall());
  EXPECT_EQ(view.ShownRows(), 23);
  EXPECT_EQ(view.ShownCols(), 60);
  EXPECT_EQ(view.Notice(), "gx5t needs 80x24, this terminal is 60x24: rows 3-25, columns 1-60 shown");

  for (int lines : {1, 0}) {
    view.Resize(lines, 10);
    EXPECT_EQ(view.ShownRows(), 0);
    EXPECT_EQ(view.LineOf(25), -1);
    EXPECT_EQ(view.LineOf(1), -1);
  }
}

}  // namespace
}  // namespace gx5t
