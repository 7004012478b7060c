// The pivot filter item chooser on its real widgets: the stored filter's checks, the search
// that narrows the list without changing them, the "all items" switch, and what "Apply" stores.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include "pivot/ui/PivotItemChooser.h"

namespace tarnell {
namespace {

std::vector<PivotAtom> chooserItems() {
  return {PivotAtom::textItem("North"), PivotAtom::textItem("Cab"), PivotAtom::textItem("ABC"), PivotAtom::blankItem(),
          PivotAtom::numberItem(5)};
}

QStringList chooserShown(const PivotItemChooser& chooser) {
  QStringList shown;
  for (int i = 0; i < chooser.list()->count(); ++i) shown << chooser.list()->item(i)->text();
  return shown;
}

TEST(PivotFilterChooser, SearchNarrowsTheListWithoutChangingTheSelection) {
  PivotItemChooser chooser(PivotItemChoice::make(chooserItems(),
                                                 std::vector<PivotAtom>{PivotAtom::textItem("north"), PivotAtom::numberItem(5.0),
                                                                        PivotAtom::textItem("Gone")},
                                                 std::nullopt));
  chooser.show();
  EXPECT_FALSE(chooser.allItems()->isChecked());
  EXPECT_EQ(chooser.choice().selected, (std::set<std::size_t>{0, 4}));  // north matches North; Gone is dropped

  QTest::keyClicks(chooser.search(), QStringLiteral("ab"));
  EXPECT_EQ(chooserShown(chooser), (QStringList{QStringLiteral("Cab"), QStringLiteral("ABC")}));
  EXPECT_EQ(chooser.choice().selected, (std::set<std::size_t>{0, 4}));
  chooser.list()->item(1)->setCheckState(Qt::Checked);  // check ABC while North is hidden
  chooser.search()->clear();
  EXPECT_EQ(chooser.list()->count(), 5);
  EXPECT_EQ(chooser.list()->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(chooser.list()->item(2)->checkState(), Qt::Checked);

  const PivotFilter stored = chooser.choice().filter(3);
  EXPECT_EQ(stored.field, 3);
  EXPECT_EQ(stored.allowed, (std::vector<PivotAtom>{PivotAtom::textItem("North"), PivotAtom::textItem("ABC"),
                                                    PivotAtom::numberItem(5)}));
  EXPECT_FALSE(stored.all);
}

TEST(PivotFilterChooser, TheAllItemsSwitch) {
  PivotItemChooser chooser(PivotItemChoice::make(chooserItems(), std::nullopt, std::nullopt));
  chooser.show();
  EXPECT_TRUE(chooser.allItems()->isChecked());
  EXPECT_EQ(chooser.choice().selected.size(), 5u);
  // Unchecking one item turns the switch off; turning it off by itself keeps the checks.
  chooser.list()->item(3)->setCheckState(Qt::Unchecked);
  EXPECT_FALSE(chooser.allItems()->isChecked());
  EXPECT_EQ(chooser.choice().selected.size(), 4u);
  QTest::mouseClick(chooser.allItems(), Qt::LeftButton);
  EXPECT_TRUE(chooser.allItems()->isChecked());
  EXPECT_EQ(chooser.choice().selected.size(), 5u);
  QTest::mouseClick(chooser.allItems(), Qt::LeftButton);
  EXPECT_EQ(chooser.choice().selected.size(), 5u);
  EXPECT_FALSE(chooser.choice().filter(0).all);

  // Applying to the editor's list moves the field's filter to the end; removing drops it.
  std::vector<PivotFilter> filters = {{1, {}, true}, {2, {PivotAtom::textItem("x")}, std::nullopt}};
  filters = applyPivotFilter(filters, PivotFilter{1, {PivotAtom::textItem("y")}, std::nullopt});
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[0].field, 2);
  EXPECT_EQ(filters[1].allowed, std::vector<PivotAtom>{PivotAtom::textItem("y")});
  EXPECT_EQ(removePivotFilter(filters, 2).size(), 1u);
  EXPECT_EQ(removePivotFilter(filters, 7).size(), 2u);
}

}  // namespace
}  // namespace tarnell
