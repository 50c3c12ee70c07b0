/* A short session with a device through the C interface of the installed
 * device library, shared by the Linux and the Windows smoke programs. */
#ifndef TARKEL_BUS_SMOKE_H
#define TARKEL_BUS_SMOKE_H

/* Opens `port`, resets the device at address 0 and checks that it answers
 * with `expectedVersion`, reads its status, checks that an empty address
 * gives no answer, that a trace handler saw those three calls and that a
 * closed handle is refused. Prints one line per
 * step. Returns 0 when every step passed, else the number of failed steps. */
int RunBusSmoke(const char* port, const char* expectedVersion);

#endif
