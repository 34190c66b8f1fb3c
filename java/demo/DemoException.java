package demo;

/** A failure the user can act on: its message is printed as it is, without a stack trace. */
final class DemoException extends Exception {
    private static final long serialVersionUID = 1L;

    /** Exit status for the shell: 1 for a failure, 2 for a wrong command line. */
    final int exitStatus;

    DemoException(String message) {
        this(message, 1);
    }

    DemoException(String message, int exitStatus) {
        super(message);
        this.exitStatus = exitStatus;
    }
}
