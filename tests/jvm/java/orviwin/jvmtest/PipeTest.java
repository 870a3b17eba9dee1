package orviwin.jvmtest;

import com.orvi.nalt.pemra.common.communication.win32.WinPipe;

import java.util.Arrays;

/** A serving and a connecting Java thread in one JVM. */
public class PipeTest {
    @Case
    public void messagesKeepTheirBoundariesBetweenTwoThreads() throws Exception {
        final String name = Pipes.name("orviwin-jvm-pipe");
        final int server = WinPipe.createNamedPipe(name, Pipes.PIPE_ACCESS_DUPLEX, 1, 4096, 4096, 0);
        Check.isTrue(server != -1, "createNamedPipe");
        final byte[] hundred = Pipes.message(100, 1);
        final byte[] seven = Pipes.message(7, 50);
        final byte[] reply = Pipes.message(64, 90);
        final Throwable[] clientProblem = new Throwable[1];
        Thread client = new Thread(() -> {
            try {
                Check.isTrue(WinPipe.waitForPipe(name, 10000), "waitForPipe");
                int pipe = WinPipe.createFile(name, Pipes.GENERIC_READ_WRITE);
                Check.isTrue(pipe != -1, "createFile");
                Pipes.send(pipe, hundred, "client, 100 bytes");
                Pipes.send(pipe, seven, "client, 7 bytes");
                Check.equal(reply, Pipes.receive(pipe, 256, "client"), "reply at the client");
                Check.isTrue(WinPipe.closeHandle(pipe) != 0, "closeHandle of the client");
            } catch (Throwable t) {
                clientProblem[0] = t;
            }
        });
        client.start();
        boolean closed;
        try {
            Check.equal(1, WinPipe.connectNamedPipe(server), "connectNamedPipe");
            // 100 bytes read 40 at a time arrive as 40, 40, 20, and the next message stays whole.
            Pipes.readInChunks(server, hundred, 40, "the 100-byte message");
            Check.equal(seven, Pipes.receive(server, 40, "server"), "the 7-byte message");
            Pipes.send(server, reply, "server");
            Check.isTrue(WinPipe.flushFileBuffers(server) != 0, "flushFileBuffers");
            Check.isTrue(WinPipe.disconnect(server) != 0, "disconnect");
        } finally {
            client.join(30000);
            closed = WinPipe.closeHandle(server) != 0;
        }
        Check.isTrue(closed, "closeHandle of the server");
        Check.isTrue(!client.isAlive(), "the client thread ended");
        if (clientProblem[0] != null) {
            throw new AssertionError("client thread: " + clientProblem[0]);
        }
        // The handle is gone: each call answers its failure value.
        Check.equal(-1, WinPipe.read(server, new byte[4], 4), "read of a closed handle");
        Check.equal(0, WinPipe.write(server, new byte[4], 4), "write to a closed handle");
    }

    /**
     * While a read waits for its message, and while a write of 1 MiB waits for
     * its reader, another thread writes a byte of the same array that the call
     * does not produce: the change survives the call.
     */
    @Case
    public void aByteAnotherThreadWritesDuringAReadOrAWriteSurvivesIt() throws Exception {
        final String name = Pipes.name("orviwin-jvm-shared");
        final int server = WinPipe.createNamedPipe(name, Pipes.PIPE_ACCESS_DUPLEX, 1, 4096, 4096, 0);
        Check.isTrue(server != -1, "createNamedPipe");
        final int client = WinPipe.createFile(name, Pipes.GENERIC_READ_WRITE);
        try {
            Check.isTrue(client != -1, "createFile");
            Check.equal(1, WinPipe.connectNamedPipe(server), "connectNamedPipe");

            final byte[] buffer = new byte[4096];
            Arrays.fill(buffer, (byte) 7);
            final byte[] ten = Pipes.message(10, 1);
            Thread writer = new Thread(() -> {
                pause();
                buffer[500] = 42;
                WinPipe.write(client, ten, ten.length);
            });
            writer.start();
            int read = WinPipe.read(server, buffer, 10);
            writer.join(30000);
            Check.equal(10, read, "read");
            Check.equal(ten, Arrays.copyOf(buffer, 10), "the message");
            Check.equal(42, buffer[500], "the byte written during the read");
            Check.equal(7, buffer[501], "a byte nobody wrote");

            final byte[] message = new byte[1 << 20];
            Arrays.fill(message, (byte) 1);
            final byte[] received = new byte[message.length];
            final int[] got = new int[1];
            Thread reader = new Thread(() -> {
                pause();
                message[2000] = 99;
                got[0] = WinPipe.read(server, received, received.length);
            });
            reader.start();
            int written = WinPipe.write(client, message, message.length);
            reader.join(30000);
            Check.equal(message.length, written, "write");
            Check.equal(message.length, got[0], "read of the large message");
            Check.equal(99, message[2000], "the byte written during the write");
        } finally {
            WinPipe.closeHandle(client);
            WinPipe.closeHandle(server);
        }
    }

    /** Long enough for the other thread's call to be waiting in Windows. */
    private static void pause() {
        try {
            Thread.sleep(500);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    /** Wine refuses the second one only at the name's limit of instances, so the limit is one. */
    @Case
    public void aFirstInstanceIsRefusedWhileTheNameIsServed() {
        final String name = Pipes.name("orviwin-jvm-first");
        final int firstOnly = WinPipe.PIPE_ACCESS_DUPLEX | WinPipe.FILE_FLAG_FIRST_PIPE_INSTANCE;
        int first = WinPipe.createNamedPipe(name, firstOnly, 1, 4096, 4096, 0);
        Check.isTrue(first != -1, "the first instance");
        try {
            Check.equal(-1, WinPipe.createNamedPipe(name, firstOnly, 1, 4096, 4096, 0), "a second first instance");
        } finally {
            Check.isTrue(WinPipe.closeHandle(first) != 0, "closeHandle");
        }
    }

    /** A server that accepts only its own user, and a reader that a cancel, then a close, wakes. */
    @Case
    public void aBlockedTimedReadIsWokenByACancelAndByAClose() throws Exception {
        final String name = Pipes.name("orviwin-jvm-timed");
        final int server = WinPipe.createTimedPipe(name, Pipes.PIPE_ACCESS_DUPLEX, 1, 4096, 4096, 0,
                WinPipe.OPEN_BY_USER, null, true);
        Check.isTrue(server != -1, "createTimedPipe");
        final int client = WinPipe.openTimedPipe(name, Pipes.GENERIC_READ_WRITE);
        Check.isTrue(client != -1, "openTimedPipe");
        Check.equal(1, WinPipe.connectTimed(server, 0), "connectTimed, the client came first");
        Check.equal(WinPipe.TIMED_OUT, WinPipe.readTimed(server, new byte[8], 8, 0), "readTimed 0, nothing waiting");
        Check.equal(WinPipe.TIMED_OUT, WinPipe.readTimed(server, new byte[8], 8, 20), "readTimed 20 ms");
        final int plain = WinPipe.createNamedPipe(Pipes.name("orviwin-jvm-plain"), Pipes.PIPE_ACCESS_DUPLEX, 1, 512,
                512, 0);
        Check.equal(WinPipe.WRONG_HANDLE, WinPipe.readTimed(plain, new byte[8], 8, 0), "readTimed of a plain handle");
        Check.equal(-1, WinPipe.read(server, new byte[8], 8), "read of a timed handle");
        Check.isTrue(WinPipe.closeHandle(plain) != 0, "closeHandle of the plain pipe");
        Check.equal(Long.valueOf(WinPipe.clientProcessId(server)), Long.valueOf(WinPipe.serverProcessId(client)),
                "both ends are this process");
        final int[] answers = {99, 99};
        for (int round = 0; round < 2; ++round) {
            final int slot = round;
            Thread reader = new Thread(() -> answers[slot] = WinPipe.readTimed(server, new byte[8], 8,
                    WinPipe.NO_TIME_LIMIT));
            reader.start();
            reader.join(300);
            Check.isTrue(reader.isAlive(), "the reader waits");
            if (round == 0) {
                Check.equal(1, WinPipe.cancel(server), "cancel");
            } else {
                Check.isTrue(WinPipe.closeHandle(server) != 0, "closeHandle while the reader waits");
            }
            reader.join(10000);
            Check.isTrue(!reader.isAlive(), "the reader woke");
        }
        Check.equal(WinPipe.CANCELLED, answers[0], "the cancelled read");
        Check.isTrue(answers[1] == WinPipe.CANCELLED || answers[1] == WinPipe.FAILED, "the read ended by the close: "
                + answers[1]);
        Check.isTrue(WinPipe.closeHandle(client) != 0, "closeHandle of the client");
    }

    @Case
    public void aTimedMessageCrossesBetweenTwoThreads() throws Exception {
        final String name = Pipes.name("orviwin-jvm-timedmsg");
        final int server = WinPipe.createTimedPipe(name, Pipes.PIPE_ACCESS_DUPLEX, 1, 4096, 4096, 0,
                WinPipe.OPEN_BY_LOGON_SESSION, null, true);
        final byte[] message = Pipes.message(100, 3);
        final int[] written = {99};
        Thread client = new Thread(() -> {
            Check.isTrue(WinPipe.waitForPipe(name, 10000), "waitForPipe");
            int pipe = WinPipe.openTimedPipe(name, Pipes.GENERIC_READ_WRITE);
            written[0] = WinPipe.writeTimed(pipe, message, message.length, 5000);
            WinPipe.flushFileBuffers(pipe);
            WinPipe.closeHandle(pipe);
        });
        try {
            Check.isTrue(server != -1, "createTimedPipe for the logon session");
            client.start();
            Check.equal(1, WinPipe.connectTimed(server, 10000), "connectTimed");
            byte[] got = new byte[256];
            int read = WinPipe.readTimed(server, got, got.length, 10000);
            Check.equal(100, read, "readTimed");
            byte[] first = new byte[100];
            System.arraycopy(got, 0, first, 0, 100);
            Check.equal(message, first, "the message");
            Check.equal(0, got[100], "nothing past the message");
        } finally {
            client.join(30000);
            WinPipe.closeHandle(server);
        }
        Check.equal(100, written[0], "writeTimed");
    }
}
