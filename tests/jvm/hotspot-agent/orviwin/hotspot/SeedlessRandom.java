package orviwin.hotspot;

import java.security.Provider;
import java.security.SecureRandomSpi;
import java.security.Security;
import java.util.SplittableRandom;

/**
 * A Java agent for HotSpot under Wine 8, test use only: HotSpot 21 seeds its
 * SecureRandom with the network adapters, whose listing calls iphlpapi's
 * GetAnycastIpAddressTable, which Wine 8 lacks, and the failed delay-load
 * ends the JVM. File.createTempFile draws its names from SecureRandom, so
 * extracting the DLL would end the JVM that way. The agent puts first a
 * provider whose SecureRandom needs no such seed; on Windows none of this is
 * needed.
 */
public final class SeedlessRandom extends SecureRandomSpi {
    private static final long serialVersionUID = 1L;
    private final SplittableRandom random = new SplittableRandom(System.nanoTime() ^ ProcessHandle.current().pid() << 32);

    public static void premain(String arguments) {
        Provider provider = new Provider("OrviwinSeedless", "1", "SecureRandom with no system entropy, for Wine") {
            private static final long serialVersionUID = 1L;
        };
        provider.put("SecureRandom.Seedless", SeedlessRandom.class.getName());
        Security.insertProviderAt(provider, 1);
    }

    @Override
    protected void engineSetSeed(byte[] seed) {
    }

    @Override
    protected void engineNextBytes(byte[] bytes) {
        for (int i = 0; i < bytes.length; i++) {
            bytes[i] = (byte) random.nextInt(256);
        }
    }

    @Override
    protected byte[] engineGenerateSeed(int length) {
        byte[] seed = new byte[length];
        engineNextBytes(seed);
        return seed;
    }
}
