// The few WASI calls the module imports, for a module that touches no files:
// no environment, a clock, stdout and stderr to a callback (write(fd, bytes)),
// nothing to read.
// (node 20's own node:wasi failed once a run grew the memory past ~256 MB.)
const ESUCCESS = 0, EBADF = 8, ESPIPE = 70;

export class ProcessExit extends Error {
  constructor(code) {
    super(`exit ${code}`);
    this.code = code;
  }
}

export function wasiImports(memory, write = () => {}) {
  const view = () => new DataView(memory().buffer);
  return {
    environ_get: () => ESUCCESS,
    environ_sizes_get: (count, size) => {
      view().setUint32(count, 0, true);
      view().setUint32(size, 0, true);
      return ESUCCESS;
    },
    clock_time_get: (id, precision, out) => {
      const ns = BigInt(Math.round((id === 0 ? Date.now() : performance.now()) * 1e6));
      view().setBigUint64(out, ns, true);
      return ESUCCESS;
    },
    fd_close: () => ESUCCESS,
    fd_fdstat_get: (fd, out) => {
      if (fd > 2) return EBADF;
      const v = view();
      v.setUint8(out, 2); // a character device
      v.setUint16(out + 2, 0, true);
      v.setBigUint64(out + 8, 0n, true);
      v.setBigUint64(out + 16, 0n, true);
      return ESUCCESS;
    },
    fd_read: (fd, iovs, count, nread) => {
      view().setUint32(nread, 0, true);
      return fd === 0 ? ESUCCESS : EBADF;
    },
    fd_seek: () => ESPIPE,
    fd_write: (fd, iovs, count, written) => {
      const v = view();
      let total = 0;
      for (let i = 0; i < count; ++i) {
        const ptr = v.getUint32(iovs + 8 * i, true), len = v.getUint32(iovs + 8 * i + 4, true);
        write(fd, new Uint8Array(memory().buffer, ptr, len).slice());
        total += len;
      }
      v.setUint32(written, total, true);
      return ESUCCESS;
    },
    proc_exit: (code) => {
      throw new ProcessExit(code);
    },
  };
}
