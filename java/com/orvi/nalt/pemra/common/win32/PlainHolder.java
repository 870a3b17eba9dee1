package com.orvi.nalt.pemra.common.win32;

import java.io.File;
import java.io.FileInputStream;
import java.io.IOException;

/**
 * The holder of a JVM without java.nio.file: it cannot read owners or access
 * lists, so the loader uses only orviwin.tmpdir and the user's LOCALAPPDATA;
 * the copy is read through the handle that stays open while it loads, which
 * refuses deletion and renaming on Windows. Such a JVM (the one the tests
 * build, for one) loads a DLL only from a path in plain ASCII.
 */
final class PlainHolder extends Holder {
    @Override
    File normal(File file) {
        return file.getAbsoluteFile();
    }

    @Override
    boolean checksAccess() {
        return false;
    }

    @Override
    String unsayable(String path) {
        for (int i = 0; i < path.length(); i++) {
            char c = path.charAt(i);
            if (c < 0x20 || c > 0x7e) {
                return "this JVM cannot load a DLL from a path with characters outside ASCII";
            }
        }
        return null;
    }

    @Override
    Held hold(File file) throws IOException {
        FileInputStream in;
        try {
            in = new FileInputStream(file);
        } catch (IOException e) {
            return null;
        }
        try {
            Held held = new Held(file, Held.readAll(in), in);
            in = null;
            return held;
        } finally {
            if (in != null) {
                in.close();
            }
        }
    }

    @Override
    String prepare(File directory) {
        if (directory.isDirectory()) {
            return null;
        }
        File parent = directory.getParentFile();
        if (parent == null || !parent.isDirectory()) {
            return "its parent " + parent + " is not a directory, and only the last directory of the path is made";
        }
        if (!directory.mkdir() && !directory.isDirectory()) {
            return "cannot create the directory";
        }
        return null;
    }

    @Override
    String directoryRefusal(File directory, boolean ours) {
        return null;
    }

    @Override
    String pathRefusal(File directory, boolean checked, boolean ours) {
        return null;
    }
}
