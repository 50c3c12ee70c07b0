/*
 * tarkel_trace.h - what the device library offers beyond the twenty calls of
 * tarkel_dll.h: the trace hook (Tarkel_SetTraceHandler), the reason of a
 * failed open (Tarkel_GetOpenError) and capture files written from trace
 * records (Tarkel_CaptureOpen, Tarkel_CaptureWrite, Tarkel_CaptureClose, at
 * the end of this header).
 *
 * Tarkel_SetTraceHandler(handler, context) installs a function that the
 * library calls after every device call (the sixteen functions that take an
 * address), on the thread that made the call, just before that call returns.
 * It receives one TarkelTraceRecord: what was sent, every byte that came
 * back, which of them were the accepted answer, what every other received
 * byte was (segments), the result and the time taken.
 * A null handler switches the hook off. The open, close and log calls give
 * no record.
 *
 * Rules for the handler:
 *   - Everything the record points to lives only until the handler returns:
 *     copy what you keep.
 *   - It must not call the library. Any call from inside the handler, on that
 *     thread, fails at once with TARKEL_ERR_REENTRANT (the open calls return
 *     NULL) and gives no record, so a handler can never deadlock the library.
 *   - It runs while the caller waits for its result, so it should be short:
 *     copy the record into a queue and leave.
 *   - Several threads may run it at the same time (one per calling thread).
 *
 * Installing a handler while other threads are in calls (the memory rule):
 *   - The handler and its context are published together, as one pointer to
 *     an unchangeable pair. A record goes either to the old pair or to the new
 *     one, never to the old handler with the new context or the other way
 *     round, and every record is complete when the handler sees it.
 *   - A call that ends after Tarkel_SetTraceHandler has returned (it is
 *     ordered after that return, for instance because the caller started it
 *     afterwards) gives its record to the new handler.
 *   - When Tarkel_SetTraceHandler returns, the handler it replaced is not
 *     running on any thread and will not be called again: its context may be
 *     freed. (Tarkel_SetTraceHandler waits for running calls of the old
 *     handler to return; a handler must therefore never wait for a thread
 *     that may be installing a handler.)
 *   - With no handler set, a device call pays one relaxed atomic load for the
 *     hook.
 */
#ifndef TARKEL_TRACE_H
#define TARKEL_TRACE_H

#include <stddef.h>

#include "tarkel_dll.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a run of received bytes was (TarkelTraceSegment.kind). */
enum {
    TARKEL_SEGMENT_ECHO = 1,           /* the request heard back: a two-wire RS-485 adapter's echo */
    TARKEL_SEGMENT_NOISE = 2,          /* bytes outside any frame */
    TARKEL_SEGMENT_ANSWER = 3,         /* the accepted answer */
    TARKEL_SEGMENT_BAD_CHECKSUM = 4,   /* an answer frame whose checksum is wrong */
    TARKEL_SEGMENT_WRONG_ADDRESS = 5,  /* a good frame with this sequence from another address */
    TARKEL_SEGMENT_WRONG_SEQUENCE = 6, /* a good frame with another sequence: a late answer, any address */
    TARKEL_SEGMENT_WRONG_COMMAND = 7,  /* a good frame answering another command */
    TARKEL_SEGMENT_BAD_DATA = 8,       /* a good frame whose data does not fit the command's answer */
    TARKEL_SEGMENT_INCOMPLETE = 9,     /* a frame cut off when the wait ended */
    TARKEL_SEGMENT_SURPLUS = 10        /* a good answer that was not needed */
};

/* received[offset .. offset + length - 1] was of `kind` (TARKEL_SEGMENT_...).
 * Unknown kinds (from a newer library) are to be shown as discarded bytes. */
typedef struct TarkelTraceSegment {
    unsigned int offset;
    unsigned int length;
    int kind;
} TarkelTraceSegment;

/* One device call as the library saw it. New fields are only ever added at
 * the end; `size` says how many bytes of the record the library filled, so a
 * handler built against a newer header tests TARKEL_TRACE_HAS before it reads
 * a field that an older library may not fill. */
typedef struct TarkelTraceRecord {
    unsigned int size;            /* bytes of this record the library filled */
    int address;                  /* bus address: the low 8 bits of the argument */
    long long wallTimeMicros;     /* when the call began: microseconds since 1970-01-01 00:00 UTC */
    long long durationMicros;     /* from the call's start to the end of its answer wait */
    const char* port;             /* the port name as it was opened; "-" for an invalid handle */
    int command;                  /* command code on the wire, 0x10 .. 0x61 (docs/protocol.md) */
    int sequence;                 /* sequence byte of the request; -1 when nothing was sent */
    const char* commandName;      /* "RESET", "QUERY_STATE", ... */
    const unsigned char* request; /* the request frame as written; NULL when nothing was sent */
    unsigned int requestLength;
    unsigned int receivedLength;
    const unsigned char* received; /* every byte read during the answer wait, in order */
    /* The accepted answer frame is received[answerOffset .. answerOffset +
     * answerLength - 1]; every other received byte was discarded (noise, a
     * frame with a bad checksum, a late answer to an earlier request, bytes
     * after the answer). answerLength 0: no answer was accepted. */
    unsigned int answerOffset;
    unsigned int answerLength;
    int result;             /* what the call returned: TARKEL_OK, TARKEL_ERR_... */
    const char* resultName; /* "OK", "NO_ANSWER", "DEVICE+NO_CARD", ... as in the trace log */
    /* Added later (test with TARKEL_TRACE_HAS): the received bytes cut into
     * segments that cover every byte, in order, each with what the library
     * took it for. segmentCount 0 with received bytes: not classified. */
    const TarkelTraceSegment* segments;
    unsigned int segmentCount;
} TarkelTraceRecord;

/* Whether the library filled `field` of *record. */
#define TARKEL_TRACE_HAS(record, field) ((record)->size >= offsetof(TarkelTraceRecord, field) + sizeof((record)->field))

typedef void(TARKEL_CALL* TarkelTraceHandler)(const TarkelTraceRecord* record, void* context);

/* Installs handler with context (NULL handler: the hook is off). Returns
 * TARKEL_OK, TARKEL_ERR_REENTRANT when called from inside a handler (nothing
 * changes), or TARKEL_ERR_PARAM when the library has no memory for it. */
TARKEL_API int TARKEL_CALL Tarkel_SetTraceHandler(TarkelTraceHandler handler, void* context);

/* Why an open failed (Tarkel_GetOpenError). New codes are only ever added;
 * a caller shows a code it does not know as TARKEL_OPEN_FAILED. */
enum {
    TARKEL_OPEN_OK = 0,                 /* the thread's last open succeeded, or it opened nothing yet */
    TARKEL_OPEN_BAD_NAME = 1,           /* no port name or URL the library reads */
    TARKEL_OPEN_BAD_BAUD = 2,           /* a rate the bus does not run at */
    TARKEL_OPEN_NO_SUCH_PORT = 3,       /* no COMn link, no such device */
    TARKEL_OPEN_DANGLING_LINK = 4,      /* the COMn link leads to a device that is not there */
    TARKEL_OPEN_BUSY = 5,               /* another program holds the port */
    TARKEL_OPEN_PERMISSION_DENIED = 6,  /* the user may not open the device */
    TARKEL_OPEN_NOT_SERIAL = 7,         /* the device is not a serial port */
    TARKEL_OPEN_SETTINGS_REFUSED = 8,   /* the line refused the rate or the framing */
    TARKEL_OPEN_NO_SUCH_HOST = 9,       /* the host name of a port URL does not resolve */
    TARKEL_OPEN_REFUSED = 10,           /* the server refused the connection */
    TARKEL_OPEN_TIMED_OUT = 11,         /* no connection or negotiation within the open's time limit */
    TARKEL_OPEN_NOT_RFC2217 = 12,       /* rfc2217:// reached a server that does not speak RFC 2217 */
    TARKEL_OPEN_TELNET_SERVER = 13,     /* tcp:// reached a Telnet (RFC 2217) server */
    TARKEL_OPEN_NETWORK_FAILED = 14,    /* another network failure: unreachable, reset, flooded */
    TARKEL_OPEN_TOO_MANY_PORTS = 15,    /* the library's table of open ports is full */
    TARKEL_OPEN_FAILED = 16,            /* anything else; the text says what */
    TARKEL_OPEN_REENTRANT = 17,         /* the open was called from inside a trace handler */
    TARKEL_OPEN_TLS_UNTRUSTED = 18,     /* the server's certificate is from no issuer we trust */
    TARKEL_OPEN_TLS_NAME_MISMATCH = 19, /* the server's certificate is for another host */
    TARKEL_OPEN_TLS_EXPIRED = 20,       /* the server's certificate expired or is not valid yet */
    TARKEL_OPEN_TLS_CLIENT_CERT = 21,   /* the server wants a client certificate, or refused ours */
    TARKEL_OPEN_NOT_TLS = 22,           /* a TLS URL reached a server that does not speak TLS */
    TARKEL_OPEN_TLS_SERVER = 23,        /* a plain URL reached a TLS server: use +tls */
    TARKEL_OPEN_TLS_FILE = 24,          /* a CA, certificate or key file of the URL is unusable */
    TARKEL_OPEN_TLS_FAILED = 25,        /* another TLS handshake failure; the text says what */
    TARKEL_OPEN_TLS_UNAVAILABLE = 26    /* this build of the library has no TLS */
};

/* The reason of the calling thread's last Tarkel_CommOpen or
 * Tarkel_CommOpenWithBaud: returns its TARKEL_OPEN_ code (TARKEL_OPEN_OK when
 * that open succeeded or the thread opened nothing yet). Unless text is NULL
 * or size is 0, copies the reason as one English sentence (UTF-8, as much as
 * fits in size - 1 bytes, then a terminating 0); empty for TARKEL_OPEN_OK.
 * Unless osError is NULL, stores the operating system's error number behind
 * the failure (errno, GetLastError() or WSAGetLastError()), 0 when none.
 * Each thread has its own reason, as errno; the call never fails, and may be
 * made from inside a trace handler. The text never holds a password: port
 * URLs with one are refused and named with *** in its place. */
TARKEL_API int TARKEL_CALL Tarkel_GetOpenError(char* text, int size, int* osError);

/* Capture files from trace records: the pcapng file that tarkel_cycle
 * --capture and the console's bus monitor write, from the same code
 * (docs/protocol.md, "Capture files"), for any program that keeps records:
 *
 *   char why[256];
 *   TarkelCapture* capture = Tarkel_CaptureOpen("bus.pcapng", why, sizeof why);
 *   ... in the trace handler: Tarkel_CaptureWrite(capture, record); ...
 *   Tarkel_CaptureClose(capture, why, sizeof why);
 *
 * A record may also be one the caller put together (the Python package
 * rebuilds them); its size says which fields it filled, as the library's do.
 * The three calls may be made from inside a trace handler, and from several
 * threads at once on one capture (each record's packets stay together);
 * Tarkel_CaptureClose must be the last call on a capture. */
typedef struct TarkelCapture TarkelCapture;

/* Creates path, or empties it when it exists, and writes the file's header.
 * Returns the capture, or NULL when path is NULL or empty or the file cannot
 * be written; unless error is NULL or errorSize is 0, copies the reason
 * ("<path>: <the system's reason>", as much as fits, then a 0), empty on
 * success. */
TARKEL_API TarkelCapture* TARKEL_CALL Tarkel_CaptureOpen(const char* path, char* error, int errorSize);

/* Writes the packets of one record: the request, then each received segment
 * (none for a call that sent nothing). Returns TARKEL_OK, TARKEL_ERR_PARAM
 * when capture or record is NULL, or TARKEL_ERR_PORT when the file could not
 * be written: the capture has stopped, later records are dropped, and
 * Tarkel_CaptureClose says why. */
TARKEL_API int TARKEL_CALL Tarkel_CaptureWrite(TarkelCapture* capture, const TarkelTraceRecord* record);

/* Writes what is buffered, closes the file and frees the capture. Returns
 * TARKEL_OK when the whole capture was written, TARKEL_ERR_PARAM when capture
 * is NULL, or TARKEL_ERR_PORT when anything failed since the open (a write,
 * the close, or the file's folder was removed); the reason is copied as by
 * Tarkel_CaptureOpen. */
TARKEL_API int TARKEL_CALL Tarkel_CaptureClose(TarkelCapture* capture, char* error, int errorSize);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TARKEL_TRACE_H */
