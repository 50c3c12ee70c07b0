/*
 * tarkel_dll.h - the device-control interface of the card-dispenser bench tool.
 *
 * Twenty C functions, one per device operation. Every device on the serial
 * line answers at a bus address 0..15; only the low 8 bits of an address
 * argument count.
 *
 * Result convention:
 *   - Tarkel_CommOpen / Tarkel_CommOpenWithBaud return an opaque port handle,
 *     or NULL when the port cannot be opened.
 *   - Every other function returns 0 (TARKEL_OK) on success and a non-zero
 *     code on failure. Callers that only need "worked or not" test for 0; the
 *     codes below tell the reason for tools that keep statistics.
 *   - A NULL, unknown, closed or forged handle is a failure
 *     (TARKEL_ERR_HANDLE), never a crash.
 *
 * Buffers: callers zero-fill each buffer before the call. Texts written by the
 * library always end with a zero byte inside the caller's buffer; answers
 * longer than the buffer are cut to fit. Sizes are the TARKEL_*_SIZE values.
 *
 * The library is safe to call from several threads: calls on one handle are
 * serialised (one request and its answer at a time), and a close waits for the
 * call in flight, so a call that races a close either finishes before it or
 * fails cleanly after it.
 */
#ifndef TARKEL_DLL_H
#define TARKEL_DLL_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#  if defined(TARKEL_DLL_BUILD)
#    define TARKEL_API __declspec(dllexport)
#  else
#    define TARKEL_API __declspec(dllimport)
#  endif
#  define TARKEL_CALL __stdcall
#else
#  if defined(TARKEL_DLL_BUILD)
#    define TARKEL_API __attribute__((visibility("default")))
#  else
#    define TARKEL_API
#  endif
#  define TARKEL_CALL
#endif

/* Opaque port handle. The value is meaningful to the library only. */
typedef struct TarkelPort_* TARKEL_HANDLE;

/* ---- buffer sizes ------------------------------------------------------ */
enum {
    TARKEL_VERSION_SIZE = 100,  /* firmware version text, with its zero   */
    TARKEL_STATUS_SIZE = 100,   /* status block                            */
    TARKEL_BARCODE_SIZE = 1024, /* barcode data text, with its zero        */
    TARKEL_REPLY_SIZE = 1064    /* reply buffer passed as the last argument */
};

/* ---- status block (Tarkel_QueryState) ----------------------------------- */
typedef struct StatusBlock {
    unsigned char sensors;        /* byte 0: bit0 sensor 1, bit1 sensor 2, bit2 sensor 3 */
    unsigned char cardInPosition; /* byte 1: '0' no card, '1' card in position            */
    unsigned char enterCardState; /* byte 2: '0' entry allowed, '1' entry forbidden       */
    unsigned char machineState;   /* byte 3: '0' normal, '1' fault                        */
    unsigned char cardPosition;   /* byte 4: '0' read position, '1' rear clamp position   */
    unsigned char autoEjectTime;  /* byte 5: seconds, unsigned                            */
    unsigned char reserved[TARKEL_STATUS_SIZE - 6];
} StatusBlock;

enum { TARKEL_SENSOR1 = 0x01, TARKEL_SENSOR2 = 0x02, TARKEL_SENSOR3 = 0x04 };

/* ---- codes ------------------------------------------------------------- */
/* Where an entered card stops (Tarkel_SetCardTerminationPos). */
enum { TARKEL_TERM_READ = 0x30, TARKEL_TERM_REAR = 0x31, TARKEL_TERM_PRINT = 0x32 };

/* Where a card is moved (Tarkel_MoveCard). Print 1 is 0x34, print 2 is 0x33. */
enum { TARKEL_MOVE_SCAN = 0x32, TARKEL_MOVE_PRINT2 = 0x33, TARKEL_MOVE_PRINT1 = 0x34 };

/* Card entry (Tarkel_EnableWork). */
enum { TARKEL_ENTRY_ALLOW = 0x30, TARKEL_ENTRY_FORBID = 0x31 };

/* Barcode reader mode (Tarkel_SetBarcode). */
enum {
    TARKEL_READER_ONLY_1D = 0x32, /* one-dimensional codes only     */
    TARKEL_READER_QR_ON = 0x33,   /* QR reading on again            */
    TARKEL_READER_ONLY_QR = 0x34, /* QR codes only                  */
    TARKEL_READER_1D_ON = 0x35,   /* one-dimensional reading on again */
    TARKEL_READER_ALL_ON = 0x36   /* every kind on again            */
};

/* Factory reset (Tarkel_MacInit): the code the console sends. */
enum { TARKEL_MACINIT_DEFAULTS = 0x30 };

/* Default baud rate of Tarkel_CommOpen. */
enum { TARKEL_DEFAULT_BAUD = 9600 };

/* ---- result codes --------------------------------------------------------- */
enum {
    TARKEL_OK = 0,
    TARKEL_ERR_PARAM = 1,     /* bad argument (null buffer, address or value out of range) */
    TARKEL_ERR_HANDLE = 2,    /* null, unknown or closed handle                             */
    TARKEL_ERR_NO_ANSWER = 3, /* the device did not answer within the timeout               */
    TARKEL_ERR_BAD_FRAME = 4, /* bytes came back but no valid answer frame among them       */
    TARKEL_ERR_PORT_GONE = 5, /* the port failed, disappeared or was closed during the call  */
    TARKEL_ERR_PORT = 6,      /* the port could not be written or configured                */
    TARKEL_ERR_REENTRANT = 7, /* called from inside a trace handler (tarkel_trace.h)       */
    /* The device answered and refused: TARKEL_ERR_DEVICE + the device's status code. */
    TARKEL_ERR_DEVICE = 0x100
};

/* ---- the twenty functions ----------------------------------------------- */
TARKEL_API int TARKEL_CALL Tarkel_setlog(int enable, const char* folder);
TARKEL_API TARKEL_HANDLE TARKEL_CALL Tarkel_CommOpen(const char* port);
TARKEL_API TARKEL_HANDLE TARKEL_CALL Tarkel_CommOpenWithBaud(const char* port, int baud);
TARKEL_API int TARKEL_CALL Tarkel_CommClose(TARKEL_HANDLE h);

TARKEL_API int TARKEL_CALL Tarkel_Reset(TARKEL_HANDLE h, int addr, char* version, unsigned char* reply);
TARKEL_API int TARKEL_CALL Tarkel_QueryState(TARKEL_HANDLE h, int addr, StatusBlock* block, unsigned char* reply);
TARKEL_API int TARKEL_CALL Tarkel_MoveCard(TARKEL_HANDLE h, int addr, int position);
TARKEL_API int TARKEL_CALL Tarkel_EjectCardFront(TARKEL_HANDLE h, int addr, unsigned char* reply);
TARKEL_API int TARKEL_CALL Tarkel_EjectCardOut(TARKEL_HANDLE h, int addr, unsigned char* reply);
TARKEL_API int TARKEL_CALL Tarkel_CaptureCardBack(TARKEL_HANDLE h, int addr, unsigned char* reply);
TARKEL_API int TARKEL_CALL Tarkel_CaptureCardOut(TARKEL_HANDLE h, int addr, unsigned char* reply);
TARKEL_API int TARKEL_CALL Tarkel_ClearRecycleCount(TARKEL_HANDLE h, int addr, unsigned char* reply);
TARKEL_API int TARKEL_CALL Tarkel_SetCardTerminationPos(TARKEL_HANDLE h, int addr, int position, unsigned char* reply);
TARKEL_API int TARKEL_CALL Tarkel_EnableWork(TARKEL_HANDLE h, int addr, int entry, unsigned char* reply);
TARKEL_API int TARKEL_CALL Tarkel_ReadRecycleCount(TARKEL_HANDLE h, int addr, unsigned char* count,
                                                   unsigned char* reply);
TARKEL_API int TARKEL_CALL Tarkel_MacInit(TARKEL_HANDLE h, int addr, int code, int reserved, unsigned char* reply);
TARKEL_API int TARKEL_CALL Tarkel_SetMacAddr(TARKEL_HANDLE h, int addr, int newAddr, unsigned char* reply);
TARKEL_API int TARKEL_CALL Tarkel_SetAutoEjectTime(TARKEL_HANDLE h, int addr, int seconds, unsigned char* reply);
TARKEL_API int TARKEL_CALL Tarkel_ReadBarcode(TARKEL_HANDLE h, int addr, char* data, int* length, unsigned char* reply);
TARKEL_API int TARKEL_CALL Tarkel_SetBarcode(TARKEL_HANDLE h, int addr, int mode, unsigned char* reply);

#ifdef __cplusplus
} /* extern "C" */
static_assert(sizeof(StatusBlock) == TARKEL_STATUS_SIZE, "status block is 100 bytes");
#endif

#endif /* TARKEL_DLL_H */
