package org.morv.files;

import java.nio.charset.StandardCharsets;
import org.morv.host.Parameter;

/**
 * Text to bytes for what the runner writes, and bytes that may not be
 * UTF-8 as a message shows them. Written is UTF-8 and nothing else: every
 * value's text is in a form without a NUL or an unpaired surrogate
 * (Parameter.getText), and in a message line, which UTF-8 cannot carry
 * whole, a NUL is the byte 0 and an unpaired surrogate '?'.
 */
public final class Utf8 {
  private Utf8() {}

  /**
   * Text as the runner writes it.
   *
   * @param text the text
   * @return its UTF-8 bytes
   */
  public static byte[] bytes(String text) {
    return text.getBytes(StandardCharsets.UTF_8);
  }

  /**
   * Where bytes stop being UTF-8 (strict: no overlong form, surrogate or
   * value above U+10FFFF): the offset of the first byte of the first
   * sequence that is not, or -1 when they all are.
   *
   * @param bytes the bytes
   * @return the offset, or -1
   */
  public static int firstFault(byte[] bytes) {
    int i = 0;
    while (i < bytes.length) {
      int length = sequence(bytes, i);
      if (length < 0) return i;
      i += length;
    }
    return -1;
  }

  /**
   * Bytes as a message shows them: in single quotes, from the character at
   * byte from on (after "..." when that is not the first), each character
   * as MessageText.shown shows it and each byte that is not part of UTF-8 as
   * \\xNN, cut short as it cuts text.
   *
   * @param bytes the bytes
   * @param from the offset of the first byte to show
   * @return the bytes as a message quotes them
   */
  public static String shown(byte[] bytes, int from) {
    StringBuilder out = new StringBuilder("'");
    int i = from;
    while (i > 0 && (bytes[i] & 0xC0) == 0x80) i--;
    if (i > 0) out.append("...");
    for (int shown = 0; i < bytes.length; shown++) {
      if (shown == MessageText.SHOWN_MAX) {
        out.append("...");
        break;
      }
      int length = sequence(bytes, i);
      if (length > 0) {
        MessageText.show(out, new String(bytes, i, length, StandardCharsets.UTF_8).codePointAt(0));
        i += length;
      } else {
        out.append(String.format("\\x%02X", bytes[i] & 0xFF));
        i++;
      }
    }
    return out.append('\'').toString();
  }

  // The length of the UTF-8 sequence at i, or -1 when it is not one.
  private static int sequence(byte[] bytes, int i) {
    int b = bytes[i] & 0xFF;
    int more = continuations(b);
    if (more < 0) return -1;
    int c = b & (0x7F >> more);
    for (int k = 1; k <= more; k++) {
      if (i + k >= bytes.length || (bytes[i + k] & 0xC0) != 0x80) return -1;
      c = (c << 6) | (bytes[i + k] & 0x3F);
    }
    return allowed(c, more) ? more + 1 : -1;
  }

  /** How many continuation bytes follow a first byte b, or -1 for a byte no sequence starts with. */
  static int continuations(int b) {
    if (b < 0x80) return 0;
    if (b >= 0xC2 && b <= 0xDF) return 1;
    if (b >= 0xE0 && b <= 0xEF) return 2;
    if (b >= 0xF0 && b <= 0xF4) return 3;
    return -1;
  }

  /**
   * Whether c, decoded from a first byte's bits (b &amp; (0x7F &gt;&gt; more))
   * and more continuation bytes, is a character strict UTF-8 writes so: not
   * overlong, not a surrogate, not above U+10FFFF.
   */
  static boolean allowed(int c, int more) {
    int min = more == 0 ? 0 : more == 1 ? 0x80 : more == 2 ? 0x800 : 0x10000;
    return c >= min && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
  }
}
