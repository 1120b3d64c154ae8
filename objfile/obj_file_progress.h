#pragma once

// The progress stepper of one object file: the readers start a stage, tick once per item or
// with the bytes they consumed, and the stepper passes the position to the file's progress
// object. A progress object that asks to stop ends the processing with
// ObjFile::processing_cancelled.

#include <cstdint>

class CObjFile;

class CObjFileProgress {
public:
    CObjFileProgress(CObjFile& file, int base_message);

    // Starts a stage of `total` units; `step` and `every_n` (read when given) set how ticks
    // turn into advances.
    void StartStage(int id, std::int64_t total, const std::int64_t* step,
                    const std::int64_t* every_n);
    // A count of -1 is one item: every `every_n` + 1 items advance by the stage's step. A count
    // of 0 or more is a number of units, advanced at once without a step, else in steps.
    void Tick(std::int64_t count);
    // Advances the stage by `count` units; -1 means the stage's step.
    void Advance(std::int64_t count);
    // Moves the stage to its total.
    void EndStage(int id);

    int StageId() const { return stage_; }
    const char* PhaseName() const { return phase_; }
    std::int64_t Position() const { return position_; }
    std::int64_t Total() const { return total_; }

private:
    void report(bool force);

    CObjFile& file_;
    int base_;
    std::int64_t scale_ = 100;
    int stage_ = 0;
    const char* phase_ = "unknown";
    std::int64_t total_ = 0;
    std::int64_t step_ = 0;
    std::int64_t position_ = 0;
    std::int64_t every_n_ = 0;
    std::int64_t calls_ = 0;
    std::int64_t reported_ = -1;
    std::int64_t* accumulator_ = &calls_;
};
