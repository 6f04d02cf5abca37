#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// Parameter changes made inside the plug-in (state load, editor) travel to the
// host through this queue: any thread may push, and one consumer at a time (the
// CLAP process or flush call) pops. Bounded and allocation-free, so both ends
// are safe on the audio thread.
class ClapParamChangeQueue
{
public:
    enum class Kind : std::uint8_t
    {
        value,
        gestureBegin,
        gestureEnd
    };

    struct Change
    {
        Kind kind = Kind::value;
        int parameterIndex = -1;
        float value = 0.0f;
    };

    static constexpr std::size_t capacity = 1024;

    ClapParamChangeQueue() noexcept;

    // False when the queue is full; the change is then dropped.
    bool push (const Change& change) noexcept;

    // False when the queue is empty. Callers must not pop concurrently.
    bool pop (Change& change) noexcept;

private:
    static_assert ((capacity & (capacity - 1)) == 0, "capacity must be a power of two");
    static constexpr std::size_t mask = capacity - 1;

    // Each cell's sequence number says whose turn it is: equal to the write
    // position when free for a producer, position + 1 once it holds data.
    struct Cell
    {
        std::atomic<std::size_t> sequence { 0 };
        Change change;
    };

    std::array<Cell, capacity> cells;
    alignas (64) std::atomic<std::size_t> writePosition { 0 };
    alignas (64) std::atomic<std::size_t> readPosition { 0 };
};
