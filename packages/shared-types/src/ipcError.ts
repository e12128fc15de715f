/** The code of a failed command as the back end sends it. */
export type IpcErrorCode = "INVALID_INPUT" | "LOCAL_RESOURCE" | "MEDIA_TOOLCHAIN" | "AUTH" | "INTERNAL";

/**
 * The rejection value of a failed command. `message` is a sentence meant for the user. `code` is typed as
 * text because the page only trusts what it checks at run time (see `isIpcError` in the page's client).
 */
export interface IpcError {
  code: IpcErrorCode | (string & {});
  message: string;
}
