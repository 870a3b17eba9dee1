package orviwin.jvmtest;

import com.orvi.nalt.pemra.common.communication.win32.WinPipe;

/**
 * The two ends of a pipe in two JVM processes: the launching script runs
 * {@code serve} in one and {@code connect} in the other, with the same
 * {@code orviwin.test.pipe} name.
 */
public class PipePeer {
    private static final byte[] REQUEST = Pipes.message(100, 3);
    private static final byte[] REPLY = Pipes.message(300, 7);

    private final String name = System.getProperty("orviwin.test.pipe");

    @Case
    public void serve() {
        Check.isTrue(name != null, "orviwin.test.pipe is set");
        int server = WinPipe.createNamedPipe(name, Pipes.PIPE_ACCESS_DUPLEX, 1, 4096, 4096, 0);
        Check.isTrue(server != -1, "createNamedPipe");
        try {
            Check.equal(1, WinPipe.connectNamedPipe(server), "connectNamedPipe");
            Pipes.readInChunks(server, REQUEST, 40, "the request");
            Pipes.send(server, REPLY, "the reply");
            Check.isTrue(WinPipe.flushFileBuffers(server) != 0, "flushFileBuffers");
            Check.isTrue(WinPipe.disconnect(server) != 0, "disconnect");
        } finally {
            WinPipe.closeHandle(server);
        }
    }

    @Case
    public void connect() throws Exception {
        Check.isTrue(name != null, "orviwin.test.pipe is set");
        // The other JVM may still be starting: a missing pipe fails the wait at once.
        long deadline = System.currentTimeMillis() + 60000;
        while (!WinPipe.waitForPipe(name, 1000)) {
            Check.isTrue(System.currentTimeMillis() < deadline, "the serving process made no pipe within 60 s");
            Thread.sleep(100);
        }
        int pipe = WinPipe.createFile(name, Pipes.GENERIC_READ_WRITE);
        Check.isTrue(pipe != -1, "createFile");
        try {
            Pipes.send(pipe, REQUEST, "the request");
            Pipes.readInChunks(pipe, REPLY, 128, "the reply");
        } finally {
            Check.isTrue(WinPipe.closeHandle(pipe) != 0, "closeHandle");
        }
    }
}
