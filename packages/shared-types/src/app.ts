/** The answer of `app_info`. */
export interface AppInfo {
  name: string;
  tagline: string;
  vendor: string;
  identifier: string;
  version: string;
  /** The configured environment name, "production" in a release. */
  environment: string;
  /** True when sign-in is configured on this computer. */
  authConfigured: boolean;
  dataDir: string;
}
