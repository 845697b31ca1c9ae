#pragma once
// A progress window for a long file read or write, which runs on the user-interface thread.
// Nothing shows for the first half second; after that a modal window tells the bytes done so
// far and offers Cancel, and every step lets the program answer (repaints, the Cancel button).
// After Cancel the next step throws CancelError, which ends the operation like a failure.
// A write holds the program open while it runs: a quit asked for meanwhile asks first (see
// TApplication::MayQuit).
//
//     TProgress progress("Reading " + name, CancelError::Operation::Read);
//     LoadImgFile(sets, fileName, kind, progress.Callback());

#include <cstdint>
#include <memory>
#include <string>

#include "base/Errors.h"
#include "base/TextFile.h"

class QProgressDialog;
class TModalReturn;

class TProgress {
public:
    TProgress(std::string what, CancelError::Operation op);
    ~TProgress();
    TProgress(const TProgress&) = delete;
    TProgress& operator=(const TProgress&) = delete;

    // The callback for the file routines; valid as long as this object.
    TFileProgress Callback() {
        return [this](uint64_t bytes) { Step(bytes); };
    }
    // Bytes done so far: shows the window once the delay has passed, lets events run now and
    // then, and throws CancelError once the user has cancelled.
    void Step(uint64_t bytes);

    // The window, once shown (tests drive it).
    QProgressDialog* Widget() const;
    // What is being done, as the window says it ("Writing results.res").
    const std::string& What() const { return what_; }
    // Cancels as the window's Cancel does: the next step throws CancelError.
    void Cancel() { cancelled_ = true; }

    static constexpr int kDelayMs = 500;

private:
    static constexpr int kPumpMs = 25;  // events run at least this often while the window shows

    std::string what_;
    CancelError::Operation op_;
    int64_t lastPumpMs_ = 0;
    bool cancelled_ = false;
    std::unique_ptr<TModalReturn> back_;
    // The clock since the operation began, and the window once shown.
    struct TQtParts;
    std::unique_ptr<TQtParts> qt_;
};
