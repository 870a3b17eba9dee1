package orviwin.hotspot;

import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.security.Provider;
import java.security.SecureRandomSpi;

/**
 * The first security provider of the HotSpot runs under Wine, offering only a
 * SecureRandom: HotSpot seeds its own from the network adapters, through an
 * iphlpapi function (GetAnycastIpAddressTable) that Wine 8 lacks, and the
 * process dies in the delay-load of java's net.dll. This one reads the Linux
 * side's /dev/urandom instead, so that File.createTempFile and its kin work.
 */
public final class WineEntropy extends Provider {
    private static final long serialVersionUID = 1L;

    public WineEntropy() {
        super("WineEntropy", 1.0, "SecureRandom from the host's /dev/urandom, for HotSpot under Wine");
        put("SecureRandom.UrandomPRNG", Urandom.class.getName());
        put("SecureRandom.UrandomPRNG ThreadSafe", "true");
    }

    /** Bytes straight from /dev/urandom, seen through Wine's drive Z:. */
    public static final class Urandom extends SecureRandomSpi {
        private static final long serialVersionUID = 1L;

        @Override
        protected void engineSetSeed(byte[] seed) {
            // The device needs no seed.
        }

        @Override
        protected void engineNextBytes(byte[] bytes) {
            try (InputStream in = new FileInputStream("Z:\\dev\\urandom")) {
                int done = 0;
                while (done < bytes.length) {
                    int n = in.read(bytes, done, bytes.length - done);
                    if (n < 0) {
                        throw new IOException("end of /dev/urandom");
                    }
                    done += n;
                }
            } catch (IOException e) {
                throw new IllegalStateException("no bytes from Z:\\dev\\urandom", e);
            }
        }

        @Override
        protected byte[] engineGenerateSeed(int length) {
            byte[] seed = new byte[length];
            engineNextBytes(seed);
            return seed;
        }
    }
}
