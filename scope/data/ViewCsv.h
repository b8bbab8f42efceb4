#pragma once

// Samples written as CSV, for a spreadsheet or a script: a header line
// "time,<name>,...", then a line a sample, its time in seconds since the
// first sample and its channels' values. The file is written beside OUT and
// put in its place whole (OutputFile). Qt-free.

#include "SampleRing.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// "time,<name>,...", each name quoted as CSV needs it (a comma, a quote or a
// line break in it), and a line break.
std::string CsvHeader(const std::vector<std::string>& names);

// Sample number's time at rate Hz in seconds, rounded to as many decimals
// as tell one sample from the next, three at least: 1 kHz "1.000", 200 kHz
// "0.000005", 1.5 kHz "0.0007".
std::string CsvTime(uint64_t number, uint64_t rate);

// A value as a session file holds it: a whole number as an integer
// ("-1234"), another as the shortest text that reads back as the same
// float ("3.0902", "1e-13").
std::string CsvValue(float value);

// done of total lines written; false cancels.
using CsvProgress = std::function<bool(uint64_t done, uint64_t total)>;

// Samples [first, last) (clamped to the file) of the session file
// recording's analog channels numbered in channels (0 the first), as the
// file holds them, read a block at a time: memory does not follow the
// length. "" or what went wrong: "OUT: reason", or the file's "FILE:
// reason"; OUT stays as it was then.
std::string WriteRecordingCsv(const std::string& out, const std::string& recording, uint64_t first,
                              uint64_t last, const std::vector<int>& channels,
                              const CsvProgress& progress = {});

// The ring's samples at indexes [first, last) (clamped to Size()), of
// channels (0 is CH1) named names[channel] (CH<channel + 1> past its end):
// time (time stamp - zeroTime) / rate, values as the ring holds them.
std::string WriteRingCsv(const std::string& out, const SampleRing& ring, std::size_t first,
                         std::size_t last, const std::vector<int>& channels,
                         const std::vector<std::string>& names, double rate, uint64_t zeroTime);
