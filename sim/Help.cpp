/*
 * Holds the simulator's help page as one literal and returns it as a string. Main asks for it when
 * the command line parses to Help, writes it to standard output and exits with 0, before it reads
 * the password or starts the sockets, so the page can be shown without either. Nothing in the text
 * is computed: the defaults, limits, reply codes and sample log lines are typed in. A change to
 * the option parser, to the log formats of the HMI and Modbus code or to the exit codes has to be
 * repeated here by hand.
 */
#include "Help.h"

namespace sim {

// Each call builds a new string that belongs to the caller; main keeps it as a temporary for the
// length of one fputs call. As fputs does no formatting, a percent sign added to the text would
// print as it stands. Some figures mirror constants elsewhere: the upper limit 262144 of
// --read-size is the 256 * 1024 byte buffer in Hmi::Receive, and code 0xF0, codes 0x02 and 0x03
// and the exception code 4 that replaces 0xF0 are the constants at the top of the Modbus code.
// Change them in both places.
std::string HelpText() {
  // In a raw literal, line breaks, quotes and backslashes stand for themselves. The first closing
  // parenthesis directly followed by a double quote ends it, so that pair must not occur in the
  // text. The page begins right after the opening parenthesis, without an empty line, and ends
  // with a line break, so the caller adds none. Its sample figures can be worked out: 65536 bytes
  // every 50 ms is 20 reads or 1310720 bytes a second, hence about 1.3 MB/s, and 50 PCS counted
  // from last byte 1 end at 50, because the first address is one of them.
  return R"(Usage: kelvane-sim [OPTION]...
Plays a PCS and its HMI panel for the TMV5-45h firmware update tool, or many
PCS at once, each with an HMI of its own.

The PCS side listens on TCP and serves, on each connection, either the unlock
message (password and PC address; the first byte is a capital letter) or Modbus
TCP (write single register, function 6; read holding registers, function 3).
After an accepted unlock message the HMI connects to the PC address from the
message, takes the firmware stream, and when the stream has been idle reports
its byte count and SHA-256 and sends "OK <count> bytes" back.

The unlock password is read from the environment variable
KELVANE_UNLOCK_PASSWORD (three capital letters and six digits); the simulator
does not start without it.

PCS side:
  --listen ADDR        address to listen on (default 127.0.0.2)
  --port N             TCP port to listen on (default 502; 0 picks a free one,
                       shown in the "listening" line; with several PCS, each
                       listens on it at its own address)

Several PCS in one process (each with its own registers, connections, refusal
and fault settings, and HMI):
  --listen ADDR        given more than once: one PCS at each address
  --pcs-count N        N PCS (1..256) at consecutive addresses from the one
                       --listen address: --listen 127.0.1.1 --pcs-count 50
                       plays 127.0.1.1 up to 127.0.1.50
  --pcs ADDR           the options after it, up to the next --pcs, apply only
                       to the PCS at ADDR (one of the listening addresses).
                       Options before the first --pcs apply to every PCS; a
                       PCS's own ones come after them, so --range adds to the
                       common ranges and the others replace the common value
                       (a flag given for all cannot be taken back for one).
                       E.g. three PCS of which the second refuses register
                       4101 and the third's HMI stalls:
                         --listen 127.0.1.1 --pcs-count 3 --hmi-source pcs
                         --pcs 127.0.1.2 --refuse 4101
                         --pcs 127.0.1.3 --stall-after 8192
With several PCS each log line starts with the address of its PCS in brackets,
and each PCS counts its connections and HMI targets from 1. Addresses in
127.0.0.0/8 need no set-up; inside tools/netns.sh,
sim/add-test-addresses.sh COUNT [FIRST] adds COUNT addresses from
FIRST (default 198.18.1.1) to the test network.

HMI side:
  --hmi-source ADDR    local address the HMI connects from (default 127.0.0.3);
                       "pcs": the PCS's own listening address, so that each
                       PCS's HMI joins from an address of its own
  --hmi-port N         port of the update server to connect to (default 6000)
  --targets N          connections the HMI opens per accepted unlock, 1..8
                       (default 1); each reports on its own
  --idle-ms MS         idle time that ends a firmware stream (default 1500)
  --stall-after N      each target stops reading once it has N bytes of a
                       stream (0: reads nothing) and keeps the connection open
                       without a word: a stalled target
  --read-size N        each target takes at most N bytes (1..262144) a read
                       (default 262144)
  --read-pause MS      each target rests MS ms after each read: a slow link,
                       e.g. --read-size 65536 --read-pause 50 takes about
                       1.3 MB/s
  --hello TEXT         each target sends TEXT (1 to 1000 bytes, sent as given)
                       once it has connected, before any stream: a panel that
                       greets the tool, e.g. --hello "HMI 就绪"

Refusals of a register write (the reply echoes the request with byte 2 set to
the code and bytes 10-11 set to the value XOR 0xFFFF; the register is kept).
--not-remote, --registers and --refuse refuse reads too (a reply of one value 0
with byte 2 set to the code):
  --not-remote         every write fails with code 0xF0 (not in remote mode)
  --registers LIST     registers that exist, e.g. 300,301,400-410; a write to
                       any other register fails with code 0x02
  --refuse LIST        registers that do not exist either, e.g. 4101: a write
                       to one of them fails with code 0x02
  --range REG=MIN:MAX  allowed values of register REG; a value outside fails
                       with code 0x03. May be given more than once
  --ignore-writes LIST registers whose writes are echoed as if they were taken,
                       while the register keeps its old value, e.g. 4101
  --exceptions         answer refusals with standard Modbus exception replies
                       instead (function 0x86, exception code 2 or 3; 4 when
                       not in remote mode)

Faults in the replies to register writes:
  --no-reply           read write requests but neither apply nor answer them
  --split-reply MS     send each reply one byte at a time, MS ms apart
  --close-after N      close the link after sending N bytes of a reply
  --reply-delay MS     wait MS ms before each reply
  --fault-from K       the faults above and --not-remote start at the K-th
                       write request since start-up, counted over all
                       connections to the PCS (default 1)

  -h, --help           show this text and exit
  -V, --version        show the version and exit

Each event is one line on standard output, with a time stamp, e.g.
  12:01:02.345 sim: PCS listening on 127.0.0.2:502
  12:01:02.345 unlock: password accepted, PC address 198.18.0.1 (19 bytes)
  12:01:02.345 hmi: target 1 received 10000 bytes, sha256 <64 hex digits>
  12:01:02.345 modbus: write register 300 = 1000 ok
The password is never printed. Ctrl-C or SIGTERM stops the simulator (exit 0);
on Windows Ctrl-C, Ctrl-Break or closing its console window.
)";
}

}  // namespace sim
