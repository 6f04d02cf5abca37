/*
 * Bounded ring of cells where each cell's sequence number says whose turn it is: push claims a
 * write position by compare-exchange, fills the cell and publishes it by storing position + 1 with
 * release order. pop claims a read position the same way, copies the change out and stores
 * position + capacity, which frees the cell for the writer one lap later. Positions only grow, and
 * mask maps them onto cells.
 */
#include "ClapParamChangeQueue.h"

ClapParamChangeQueue::ClapParamChangeQueue() noexcept
{
    for (std::size_t i = 0; i < capacity; ++i)
        cells[i].sequence.store (i, std::memory_order_relaxed);
}

bool ClapParamChangeQueue::push (const Change& change) noexcept
{
    auto position = writePosition.load (std::memory_order_relaxed);

    for (;;)
    {
        auto& cell = cells[position & mask];
        const auto sequence = cell.sequence.load (std::memory_order_acquire);
        // A signed difference of 0 means the cell is free for this position. A negative one means
        // it still holds an unread change from the lap before, so the queue is full. A positive
        // one means another producer took this position, so the position is reloaded.
        const auto difference = (std::intptr_t) sequence - (std::intptr_t) position;

        if (difference == 0)
        {
            if (writePosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
            {
                cell.change = change;
                cell.sequence.store (position + 1, std::memory_order_release);
                return true;
            }
        }
        else if (difference < 0)
        {
            return false;
        }
        else
        {
            position = writePosition.load (std::memory_order_relaxed);
        }
    }
}

bool ClapParamChangeQueue::pop (Change& change) noexcept
{
    auto position = readPosition.load (std::memory_order_relaxed);

    for (;;)
    {
        auto& cell = cells[position & mask];
        const auto sequence = cell.sequence.load (std::memory_order_acquire);
        const auto difference = (std::intptr_t) sequence - (std::intptr_t) (position + 1);

        if (difference == 0)
        {
            if (readPosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
            {
                change = cell.change;
                cell.sequence.store (position + capacity, std::memory_order_release);
                return true;
            }
        }
        else if (difference < 0)
        {
            return false;
        }
        else
        {
            position = readPosition.load (std::memory_order_relaxed);
        }
    }
}
