// Reads of a model file's stream for the table loaders, served straight from stdio's buffer when
// it holds the bytes (internal to the support module).
#pragma once

#include <stdint.h>
#include <stdio.h>

// QXVSSeekFile to `offset` from the start, then QXVSReadFile of `length` bytes: the bytes read, or
// QXVS_FILE_ERROR when the seek fails. The stream is left just after what was read.
int32_t ReadFileAt(FILE *file, int32_t offset, void *buffer, int32_t length);

// QXVSReadFile of `length` bytes at the stream's position.
int32_t ReadFileHere(FILE *file, void *buffer, int32_t length);
