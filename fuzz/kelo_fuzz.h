// SPDX-License-Identifier: GPL-2.0
/*
 * kelo_fuzz.h - one fuzz input run against the library's command entry in
 * user space, with a reference model that checks every step.
 *
 * An input is a board setup followed by a list of steps: commands with a
 * chosen number, argument bytes and user memory layout, clock advances,
 * binds and unbinds, and board faults. After each step the run compares the
 * library's result, the board's pin history, register 0x114, the user
 * memory, the watchdog words, the clock and the pending ticks with what the
 * model predicts, and aborts with a message on the first difference.
 *
 * Layout of an input (every field is taken from the next bytes; a short
 * input reads zeros past its end):
 *   u8  setup: bit 0 two boards; bits 1/2 board 0/1 without bus record;
 *       bits 3/4 board 0/1 without register block
 *   u32 initial register 0x114 (both boards)
 *   then up to kelo_fuzz_max_steps steps, each opened by one byte whose
 *   low 3 bits pick the step: 0-3 command, 4 clock, 5 bind, 6 unbind,
 *   7 fault; bit 3 picks the board.
 */
#ifndef KELO_FUZZ_H
#define KELO_FUZZ_H

#include <cstddef>
#include <cstdint>

constexpr int kelo_fuzz_max_steps = 64;

/* Runs one input; aborts on a broken invariant. */
void kelo_fuzz_run(const std::uint8_t *data, std::size_t size);

#endif /* KELO_FUZZ_H */
