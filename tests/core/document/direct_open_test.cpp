/*
 * Opens workbook files straight into documents and checks what comes back. A workbook saved to a
 * temporary folder must give an unedited document that knows its file and finishes a first
 * calculation, while a path that leads nowhere must give an error sentence and no document. The
 * fixture installs a main-thread loop before each test, which the test turns until the calculation
 * is done.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "document/DirectOpen.h"
#include "document/ExampleWorkbook.h"
#include "package-writer/SavePipeline.h"
#include "platform/TemporaryFolder.h"
#include "hang_wait.h"

namespace tarnell {
namespace {

using namespace std::chrono_literals;

class DirectOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_ = std::make_shared<MainThreadLoop>();
    setMainThreadPoster(loop_);
  }
  void TearDown() override {
    // The list is copied so that the loop stays valid if a close takes its document out of the
    // controller.
    for (const auto& document : std::vector(TarnellDocumentController::shared().documents())) document->close();
    setMainThreadPoster(nullptr);
  }
  std::shared_ptr<MainThreadLoop> loop_;
};

TEST_F(DirectOpen, AWorkbookFileBecomesADocumentWithItsFileAndFirstCalculation) {
  auto folder = TemporaryFolder::create("direct-open");
  ASSERT_TRUE(folder);
  const std::filesystem::path file = folder->path() / "budget.xlsx";
  ASSERT_TRUE(saveWorkbook(makeExampleWorkbook(), file));

  // Paths compare element by element, so the "." here would break the fileURL check unless opening
  // normalized it.
  Outcome<std::shared_ptr<TarnellDocument>> opened = openWorkbookFileDirectly(folder->path() / "." / "budget.xlsx");
  ASSERT_TRUE(opened) << opened.error().message;
  TarnellDocument& document = **opened;
  EXPECT_EQ(document.fileURL(), file);
  EXPECT_EQ(document.displayName(), "budget.xlsx");
  EXPECT_FALSE(document.example);
  EXPECT_FALSE(document.isEdited());
  EXPECT_EQ(TarnellDocumentController::shared().documents().size(), 1u);
  ASSERT_TRUE(loop_->runUntil([&] { return !document.engine().nativePending(); }, kHangWait));
  // Addresses count from zero: {7, 4} is E8.
  const CalculatedCell* status = document.engine().prepared()->find(CellKey{document.book().sheets[0].id, {7, 4}});
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->value, Value::text("Over budget"));
}

TEST_F(DirectOpen, AFileThatCannotBeReadMakesNoDocument) {
  Outcome<std::shared_ptr<TarnellDocument>> opened = openWorkbookFileDirectly("/nowhere/budget.xlsx");
  ASSERT_FALSE(opened);
  EXPECT_FALSE(opened.error().message.empty());
  EXPECT_EQ(opened.error().message.back(), '.');
  EXPECT_TRUE(TarnellDocumentController::shared().documents().empty());
}

}  // namespace
}  // namespace tarnell
