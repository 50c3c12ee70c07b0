/*
 * Runs one fixed session on a port and prints a verdict for each step. Every step ends in Check,
 * which turns its verdict into 0 or 1, and RunBusSmoke adds these up. The order matters: the trace
 * handler is installed just before the reset, the status query and the empty-address query, and
 * removed before CheckTrace compares its counts with exactly those three calls. The last step uses
 * the port's handle after it was closed, so nothing that needs an open port may follow the close.
 */
#include "bus_smoke.h"

#include <stdio.h>
#include <string.h>

#include <tarkel_dll.h>
#include <tarkel_trace.h>

/* No simulated device listens there (the smoke runs start one at address 0). */
enum { kPresentAddress = 0, kEmptyAddress = 9 };

/* Returns 1 on failure, not on success, so that callers can add the results up as a count of
   failed steps. */
static int Check(int passed, const char* what, int result) {
    printf("bus smoke: %-44s %s (result %d)\n", what, passed ? "ok" : "FAILED", result);
    return passed ? 0 : 1;
}

static int IsDigitFlag(unsigned char value) { return value == '0' || value == '1'; }

static int CheckStatus(TARKEL_HANDLE port) {
    StatusBlock block;
    unsigned char reply[TARKEL_REPLY_SIZE];
    /* Zeros are not the digit '0': if the query leaves the block untouched, the decoding test
       below fails instead of passing on leftover stack bytes. */
    memset(&block, 0, sizeof block);
    memset(reply, 0, sizeof reply);
    const int result = Tarkel_QueryState(port, kPresentAddress, &block, reply);
    /* The flags arrive as the characters '0' and '1', not as numbers, and a sensor bit outside the
       three known ones fails the step. */
    const int decoded = IsDigitFlag(block.cardInPosition) && IsDigitFlag(block.enterCardState) &&
                        block.machineState == '0' && block.cardPosition >= '0' && block.cardPosition <= '2' &&
                        (block.sensors & ~(TARKEL_SENSOR1 | TARKEL_SENSOR2 | TARKEL_SENSOR3)) == 0;
    return Check(result == TARKEL_OK && decoded, "status of address 0 reads and decodes", result);
}

static int CheckReset(TARKEL_HANDLE port, const char* expectedVersion) {
    char version[TARKEL_VERSION_SIZE];
    unsigned char reply[TARKEL_REPLY_SIZE];
    /* Zero-filled so that the text can be printed even when the reset fails and writes nothing. */
    memset(version, 0, sizeof version);
    memset(reply, 0, sizeof reply);
    const int result = Tarkel_Reset(port, kPresentAddress, version, reply);
    printf("bus smoke: address 0 answers version \"%s\"\n", version);
    return Check(result == TARKEL_OK && strcmp(version, expectedVersion) == 0,
                 "reset of address 0 gives the firmware text", result);
}

static int CheckEmptyAddress(TARKEL_HANDLE port) {
    StatusBlock block;
    unsigned char reply[TARKEL_REPLY_SIZE];
    memset(&block, 0, sizeof block);
    memset(reply, 0, sizeof reply);
    const int result = Tarkel_QueryState(port, kEmptyAddress, &block, reply);
    return Check(result == TARKEL_ERR_NO_ANSWER, "an empty address gives no answer", result);
}

static int CheckClosedHandle(TARKEL_HANDLE port) {
    unsigned char count = 0;
    unsigned char reply[TARKEL_REPLY_SIZE];
    memset(reply, 0, sizeof reply);
    const int result = Tarkel_ReadRecycleCount(port, kPresentAddress, &count, reply);
    return Check(result == TARKEL_ERR_HANDLE, "a closed handle is refused", result);
}

/* What the trace handler saw of the session's device calls. */
typedef struct TraceWatch {
    int records;
    int lastAddress, lastCommand, lastResult;
    int fromInside; /* result of a library call made from inside the handler */
} TraceWatch;

static void TARKEL_CALL CountRecord(const TarkelTraceRecord* record, void* context) {
    TraceWatch* watch = (TraceWatch*)context;
    ++watch->records;
    watch->lastAddress = record->address;
    watch->lastCommand = record->command;
    /* The record may lack the result field, so it is tested before it is read; -1 then makes
       CheckTrace fail. */
    watch->lastResult = TARKEL_TRACE_HAS(record, result) ? record->result : -1;
    /* CheckTrace wants TARKEL_ERR_REENTRANT here, not an error about the null handle. */
    watch->fromInside = Tarkel_CommClose(NULL);
}

static int CheckTrace(const TraceWatch* watch) {
    /* reset, status, empty address: three records, the last one the silent query (0x11) at 9 */
    const int seen = watch->records == 3 && watch->lastAddress == kEmptyAddress && watch->lastCommand == 0x11 &&
                     watch->lastResult == TARKEL_ERR_NO_ANSWER;
    const int failed = Check(seen, "the trace handler saw each call", watch->records);
    return failed +
           Check(watch->fromInside == TARKEL_ERR_REENTRANT, "a call from the handler is refused", watch->fromInside);
}

int RunBusSmoke(const char* portName, const char* expectedVersion) {
    TARKEL_HANDLE port = Tarkel_CommOpen(portName);
    /* Without a port no other step can run, so this counts as a single failure. */
    if (Check(port != NULL, "the port opens", port != NULL ? TARKEL_OK : -1) != 0) return 1;
    TraceWatch watch;
    memset(&watch, 0, sizeof watch);
    int failed = Check(Tarkel_SetTraceHandler(CountRecord, &watch) == TARKEL_OK, "the trace handler installs", 0);
    failed += CheckReset(port, expectedVersion);
    failed += CheckStatus(port);
    failed += CheckEmptyAddress(port);
    /* Removed before the close, so that later calls cannot add to the three expected records. */
    Tarkel_SetTraceHandler(NULL, NULL);
    failed += CheckTrace(&watch);
    const int closed = Tarkel_CommClose(port);
    failed += Check(closed == TARKEL_OK, "the port closes", closed);
    failed += CheckClosedHandle(port);
    return failed;
}
