// A scratch-folder test whose run-time clock is a test clock and whose UI
// records what it shows and takes its keys from the test's script.
#pragma once

#include <memory>

#include "gui/recording_backend.h"
#include "gui/test_clock.h"
#include "gui/ui.h"
#include "support/scratch_folder_test.h"

namespace talvor {

class RecordingUiTest : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    clock_ = std::make_shared<TestClock>();
    setClock(clock_);
    auto backend = std::make_unique<RecordingBackend>();
    ui_ = backend.get();
    useUiBackend(std::move(backend));
  }

  std::shared_ptr<TestClock> clock_;
  RecordingBackend* ui_ = nullptr;
};

}  // namespace talvor
