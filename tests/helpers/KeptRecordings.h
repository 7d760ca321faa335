#pragma once

#include "plugin/SoundBank.h"

/** Processors share the recordings: decoded when the first processor is made, freed with the last.
    A test that makes a processor per case holds one of these for its length, so that they are
    decoded once rather than for every case (seconds each under the sanitizers). */
using KeptRecordings = juce::SharedResourcePointer<qr::SoundBank>;
