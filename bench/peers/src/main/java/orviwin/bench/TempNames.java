package orviwin.bench;

import java.security.Provider;
import java.security.SecureRandomSpi;
import java.util.SplittableRandom;

/**
 * The random numbers of File.createTempFile in the benchmark's JVMs. HotSpot
 * 21 seeds its own generator with the network adapters, listed through
 * iphlpapi's GetAnycastIpAddressTable, which Wine 8 lacks: the delay-load
 * fails and the JVM dies at its first temporary file. JNA extracts its DLL
 * through File.createTempFile, so the benchmark's JVMs put this provider
 * first, for every way alike. It names temporary files and nothing else; it
 * is no source of secrets.
 */
final class TempNames extends Provider {
    private static final long serialVersionUID = 1L;

    TempNames() {
        super("OrviwinBenchTempNames", "1", "temporary-file names for the benchmark under Wine");
        putService(new Service(this, "SecureRandom", "TempNames", Spi.class.getName(), null, null));
    }

    /** Numbers from the clock and the process id: distinct names, not secrets. */
    public static final class Spi extends SecureRandomSpi {
        private static final long serialVersionUID = 1L;
        private transient SplittableRandom random =
                new SplittableRandom(System.nanoTime() ^ (ProcessHandle.current().pid() << 32));

        @Override
        protected void engineSetSeed(byte[] seed) {
            long mixed = random.nextLong();
            for (byte b : seed) {
                mixed = mixed * 31 + b;
            }
            random = new SplittableRandom(mixed);
        }

        @Override
        protected void engineNextBytes(byte[] bytes) {
            for (int i = 0; i < bytes.length; i++) {
                bytes[i] = (byte) random.nextInt(256);
            }
        }

        @Override
        protected byte[] engineGenerateSeed(int count) {
            byte[] seed = new byte[count];
            engineNextBytes(seed);
            return seed;
        }
    }
}
