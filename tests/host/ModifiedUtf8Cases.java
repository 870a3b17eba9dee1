import java.io.ByteArrayOutputStream;
import java.io.DataOutputStream;
import java.io.IOException;

// Prints, for each case, the UTF-16 units and the JVM's own modified UTF-8 of
// the string (DataOutputStream.writeUTF without its length prefix), in hex.
public class ModifiedUtf8Cases {
    public static void main(String[] args) throws IOException {
        String[] cases = {
            "", "plain ASCII", "\u0000", "a\u0000b", "\u007f\u0080", "\u00e9", "\u07ff\u0800", "\u20ac",
            "\uffff", "\ud83d\ude00", "x\ud83d\ude00y", "\ud800", "\udc00", "\udc00\ud800", "\ud800x",
        };
        for (String s : cases) {
            StringBuilder line = new StringBuilder();
            for (int i = 0; i < s.length(); i++) {
                line.append(String.format("%04x", (int) s.charAt(i)));
            }
            ByteArrayOutputStream bytes = new ByteArrayOutputStream();
            new DataOutputStream(bytes).writeUTF(s);
            byte[] encoded = bytes.toByteArray();
            line.append(' ');
            for (int i = 2; i < encoded.length; i++) {
                line.append(String.format("%02x", encoded[i] & 0xff));
            }
            System.out.println(line.toString().isEmpty() ? "-" : line);
        }
    }
}
