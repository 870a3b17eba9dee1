package orviwin.jvmtest;

import com.orvi.nalt.pemra.common.communication.win32.WinPipe;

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
}
